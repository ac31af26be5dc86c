#include "toolkit_multiwindow/BoundedJsonParser.h"

#include <cstddef>
#include <string>

namespace Toolkit {

namespace {

// Counts open arrays and objects and gives up at the first one too many; builds nothing.
class DepthCheck final : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit DepthCheck(int limit) : maxDepth(limit) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool enter() { return ++depth <= maxDepth; }
    bool leave() {
        --depth;
        return true;
    }

    int maxDepth;
    int depth = 0;
};

} // namespace

bool BoundedJsonParser::accepts(std::string_view text, int maxDepth) noexcept {
    try {
        DepthCheck check(maxDepth);
        // The library's parser keeps its own nesting on the heap, so the walk itself is safe.
        return nlohmann::json::sax_parse(text.begin(), text.end(), &check);
    } catch (...) {
        // Out of memory for the parser's buffers: the text is not taken.
        return false;
    }
}

} // namespace Toolkit

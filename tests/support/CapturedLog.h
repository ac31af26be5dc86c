#pragma once
// Routes the process-wide default logger into a ring buffer for one test, so that a test can see
// that a failure was logged rather than thrown.

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::test {

class CapturedLog {
  public:
    CapturedLog()
        : previous(spdlog::default_logger()), sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        sink->set_pattern("%v");
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("captured", sink));
    }
    ~CapturedLog() { spdlog::set_default_logger(previous); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // The texts of the error lines, oldest first.
    std::vector<std::string> errors() const { return lines(spdlog::level::err); }
    std::vector<std::string> warnings() const { return lines(spdlog::level::warn); }

    std::vector<std::string> lines(spdlog::level::level_enum level) const {
        std::vector<std::string> texts;
        for (const auto& message : sink->last_raw())
            if (message.level == level)
                texts.emplace_back(message.payload.data(), message.payload.size());
        return texts;
    }
    // Whether any line, of any level, holds the text.
    bool contains(const std::string& text) const {
        for (const auto& message : sink->last_raw())
            if (std::string_view(message.payload.data(), message.payload.size()).find(text) !=
                std::string_view::npos)
                return true;
        return false;
    }

  private:
    std::shared_ptr<spdlog::logger> previous;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};

} // namespace halvo::test

#include "toolkit_multiwindow/svg/XmlTokenizer.h"

#include <cstdint>

namespace Toolkit::svg {

namespace {

constexpr size_t kMaxReferenceLength = 12;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameChar(char c) {
    return !isSpace(c) && c != '/' && c != '>' && c != '=' && c != '<' && c != '"' && c != '\'';
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A numeric reference's code point, or 0 when it is malformed or names no character.
uint32_t numericReference(std::string_view body) {
    const bool hex = !body.empty() && (body[0] == 'x' || body[0] == 'X');
    if (hex)
        body.remove_prefix(1);
    if (body.empty() || body.size() > 8)
        return 0;
    uint32_t cp = 0;
    for (char c : body) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return 0;
        cp = cp * (hex ? 16 : 10) + digit;
        if (cp > 0x10FFFF)
            return 0;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    return cp;
}

class Tokenizer {
  public:
    Tokenizer(std::string_view input, XmlTokenizer::Handler& handler) : in(input), handler(handler) {}

    void run() {
        size_t textStart = 0;
        while (pos < in.size()) {
            if (in[pos] != '<') {
                ++pos;
                continue;
            }
            const size_t markup = pos;
            if (!startsMarkup()) {
                ++pos;
                continue;
            }
            emitText(in.substr(textStart, markup - textStart), true);
            markupAt(markup);
            textStart = pos;
            if (handler.stopped())
                return;
        }
        emitText(in.substr(textStart), true);
        while (!open.empty()) {
            const std::string name = std::move(open.back());
            open.pop_back();
            handler.endElement(name);
        }
    }

  private:
    bool startsMarkup() const {
        if (pos + 1 >= in.size())
            return false;
        const char c = in[pos + 1];
        return c == '!' || c == '?' || c == '/' || isNameChar(c);
    }

    bool delivering() const { return overflow == 0 && !open.empty(); }

    void emitText(std::string_view raw, bool expand) {
        if (raw.empty() || !delivering())
            return;
        if (expand) {
            const std::string text = XmlTokenizer::expandEntities(raw);
            handler.text(text);
        } else {
            handler.text(raw);
        }
    }

    void skipPast(std::string_view terminator) {
        const size_t end = in.find(terminator, pos);
        pos = end == std::string_view::npos ? in.size() : end + terminator.size();
    }

    void markupAt(size_t start) {
        const std::string_view rest = in.substr(start);
        if (rest.starts_with("<!--")) {
            pos = start + 4;
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            pos = start + 9;
            const size_t end = in.find("]]>", pos);
            const size_t stop = end == std::string_view::npos ? in.size() : end;
            emitText(in.substr(pos, stop - pos), false);
            pos = end == std::string_view::npos ? in.size() : end + 3;
        } else if (rest.starts_with("<!")) {
            skipDeclaration(start + 2);
        } else if (rest.starts_with("<?")) {
            pos = start + 2;
            skipPast("?>");
        } else if (rest.starts_with("</")) {
            endTag(start + 2);
        } else {
            startTag(start + 1);
        }
    }

    // A DOCTYPE or other declaration, internal subset and quoted parts included; nothing in it
    // is interpreted.
    void skipDeclaration(size_t from) {
        int brackets = 0;
        char quote = 0;
        for (pos = from; pos < in.size(); ++pos) {
            const char c = in[pos];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                brackets = brackets > 0 ? brackets - 1 : 0;
            } else if (c == '>' && brackets == 0) {
                ++pos;
                return;
            }
        }
    }

    void skipSpaces() {
        while (pos < in.size() && isSpace(in[pos]))
            ++pos;
    }

    std::string_view name() {
        const size_t start = pos;
        while (pos < in.size() && isNameChar(in[pos]))
            ++pos;
        return in.substr(start, pos - start);
    }

    void endTag(size_t from) {
        pos = from;
        const std::string_view tag = name();
        skipPast(">");
        if (overflow > 0) {
            --overflow;
            return;
        }
        for (size_t i = open.size(); i-- > 0;) {
            if (open[i] == tag) {
                while (open.size() > i) {
                    const std::string closing = std::move(open.back());
                    open.pop_back();
                    handler.endElement(closing);
                }
                return;
            }
        }
    }

    void startTag(size_t from) {
        pos = from;
        const std::string_view tag = name();
        attributes.clear();
        bool selfClosing = false;
        while (pos < in.size()) {
            skipSpaces();
            if (pos >= in.size())
                break;
            const char c = in[pos];
            if (c == '>') {
                ++pos;
                break;
            }
            if (c == '/') {
                ++pos;
                if (pos < in.size() && in[pos] == '>') {
                    ++pos;
                    selfClosing = true;
                    break;
                }
                continue;
            }
            if (c == '<')
                break; // an unterminated tag: the next markup starts here
            attribute();
        }
        if (overflow > 0 || open.size() >= XmlTokenizer::kMaxDepth) {
            if (!selfClosing)
                ++overflow;
            return;
        }
        handler.startElement(tag, attributes);
        if (selfClosing)
            handler.endElement(tag);
        else
            open.emplace_back(tag);
    }

    void attribute() {
        std::string_view attrName = name();
        if (attrName.empty()) {
            ++pos; // a character that starts nothing: step over it
            return;
        }
        skipSpaces();
        std::string_view raw;
        if (pos < in.size() && in[pos] == '=') {
            ++pos;
            skipSpaces();
            if (pos < in.size() && (in[pos] == '"' || in[pos] == '\'')) {
                const char quote = in[pos++];
                const size_t end = in.find(quote, pos);
                const size_t stop = end == std::string_view::npos ? in.size() : end;
                raw = in.substr(pos, stop - pos);
                pos = end == std::string_view::npos ? in.size() : end + 1;
            } else {
                const size_t start = pos;
                while (pos < in.size() && !isSpace(in[pos]) && in[pos] != '>')
                    ++pos;
                raw = in.substr(start, pos - start);
            }
        }
        if (attributes.size() < XmlTokenizer::kMaxAttributes)
            attributes.push_back({std::string(attrName), XmlTokenizer::expandEntities(raw)});
    }

    std::string_view in;
    XmlTokenizer::Handler& handler;
    size_t pos = 0;
    std::vector<std::string> open;
    size_t overflow = 0; // elements open beyond the depth limit
    std::vector<XmlTokenizer::Attribute> attributes;
};

} // namespace

void XmlTokenizer::tokenize(std::string_view input, Handler& handler) {
    Tokenizer(input, handler).run();
}

std::string XmlTokenizer::expandEntities(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        // References are short; a far semicolon belongs to something else (and looking only
        // nearby keeps a text full of '&' linear).
        const size_t window = raw.substr(i + 1, kMaxReferenceLength).find(';');
        const size_t semi = window == std::string_view::npos ? window : i + 1 + window;
        if (semi == std::string_view::npos) {
            out += c;
            ++i;
            continue;
        }
        const std::string_view body = raw.substr(i + 1, semi - i - 1);
        char predefined = 0;
        if (body == "lt")
            predefined = '<';
        else if (body == "gt")
            predefined = '>';
        else if (body == "amp")
            predefined = '&';
        else if (body == "quot")
            predefined = '"';
        else if (body == "apos")
            predefined = '\'';
        if (predefined) {
            out += predefined;
            i = semi + 1;
            continue;
        }
        if (!body.empty() && body[0] == '#') {
            const uint32_t cp = numericReference(body.substr(1));
            if (cp != 0) {
                appendUtf8(out, cp);
                i = semi + 1;
                continue;
            }
        }
        out += c; // anything else stays as written
        ++i;
    }
    return out;
}

} // namespace Toolkit::svg

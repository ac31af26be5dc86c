#include "script/Lexer.h"

#include "script/CLocale.h"

#include <cctype>
#include <cstdio>
#include <sys/stat.h>

namespace halvo::script {

namespace {

struct Keyword {
    const char* word;
    int32_t token;
};

// In the order the dialect enters them: the library's words, `var` in the place of `local`,
// `embed` between `static` and `enum`.
constexpr Keyword kKeywords[] = {
    {"while", TK_WHILE},
    {"do", TK_DO},
    {"if", TK_IF},
    {"else", TK_ELSE},
    {"break", TK_BREAK},
    {"continue", TK_CONTINUE},
    {"return", TK_RETURN},
    {"null", TK_NULL},
    {"function", TK_FUNCTION},
    {"var", TK_LOCAL},
    {"for", TK_FOR},
    {"foreach", TK_FOREACH},
    {"in", TK_IN},
    {"typeof", TK_TYPEOF},
    {"delegate", TK_DELEGATE},
    {"delete", TK_DELETE},
    {"try", TK_TRY},
    {"catch", TK_CATCH},
    {"throw", TK_THROW},
    {"clone", TK_CLONE},
    {"yield", TK_YIELD},
    {"resume", TK_RESUME},
    {"switch", TK_SWITCH},
    {"case", TK_CASE},
    {"default", TK_DEFAULT},
    {"this", TK_THIS},
    {"parent", TK_PARENT},
    {"class", TK_CLASS},
    {"extends", TK_EXTENDS},
    {"constructor", TK_CONSTRUCTOR},
    {"instanceof", TK_INSTANCEOF},
    {"vargc", TK_VARGC},
    {"vargv", TK_VARGV},
    {"true", TK_TRUE},
    {"false", TK_FALSE},
    {"static", TK_STATIC},
    {"embed", TK_EMBED},
    {"enum", TK_ENUM},
    {"const", TK_CONST},
};

const std::unordered_map<std::string, int32_t>& keywordTable() {
    static const std::unordered_map<std::string, int32_t> table = [] {
        std::unordered_map<std::string, int32_t> t;
        for (const Keyword& k : kKeywords)
            t.emplace(k.word, k.token);
        return t;
    }();
    return table;
}

constexpr int64_t kMaxEmbedBytes = 0x7fffffff;

} // namespace

Lexer::Lexer(SQLEXREADFUNC read, SQUserPointer up, std::function<void(const std::string&)> onSourceName)
    : read_(read), up_(up), onSourceName_(std::move(onSourceName)) {
    next();
}

void Lexer::error(const std::string& message) const {
    throw CompileError{message};
}

void Lexer::next() {
    if (reachedEnd_) {
        current_ = 0;
        return;
    }
    const SQInteger c = read_(up_);
    if (c > 255 || c < 0)
        error("Invalid character");
    current_ = static_cast<int32_t>(c);
    if (current_ == 0)
        reachedEnd_ = true;
    ++column_;
}

const char* Lexer::tokenText(int32_t token) {
    for (const Keyword& k : kKeywords)
        if (k.token == token)
            return k.word;
    return nullptr;
}

int32_t Lexer::lex() {
    auto ret = [this](int32_t t) {
        prevToken_ = currentToken_;
        currentToken_ = t;
        lastTokenLine_ = line_;
        return t;
    };
    for (;;) {
        switch (current_) {
        case 0:
            return ret(0);
        case '\t':
        case '\r':
        case ' ':
            next();
            continue;
        case '\n':
            ++line_;
            prevToken_ = currentToken_;
            currentToken_ = '\n';
            next();
            column_ = 1;
            continue;
        case '#':
            lineDirective();
            continue;
        case '/':
            next();
            if (current_ == '*') {
                next();
                blockComment();
                continue;
            }
            if (current_ == '/') {
                while (current_ != '\n' && current_ != 0)
                    next();
                continue;
            }
            if (current_ == '=') {
                next();
                return ret(TK_DIVEQ);
            }
            if (current_ == '>') {
                next();
                return ret(TK_ATTR_CLOSE);
            }
            return ret('/');
        case '=':
            next();
            if (current_ == '=') {
                next();
                return ret(TK_EQ);
            }
            return ret('=');
        case '<':
            next();
            if (current_ == '=') {
                next();
                return ret(TK_LE);
            }
            if (current_ == '<') {
                next();
                return ret(TK_SHIFTL);
            }
            if (current_ == '/') {
                next();
                return ret(TK_ATTR_OPEN);
            }
            return ret('<');
        case '>':
            next();
            if (current_ == '=') {
                next();
                return ret(TK_GE);
            }
            if (current_ == '>') {
                next();
                if (current_ == '>') {
                    next();
                    return ret(TK_USHIFTR);
                }
                return ret(TK_SHIFTR);
            }
            return ret('>');
        case '!':
            next();
            if (current_ == '=') {
                next();
                return ret(TK_NE);
            }
            return ret('!');
        case '@': {
            next();
            if (current_ != '"')
                return ret('@');
            return ret(readString('"', true));
        }
        case '"':
        case '\'':
            return ret(readString(current_, false));
        case '{':
        case '}':
        case '(':
        case ')':
        case '[':
        case ']':
        case ';':
        case ',':
        case '?':
        case '^':
        case '~': {
            const int32_t c = current_;
            next();
            return ret(c);
        }
        case '.':
            next();
            if (current_ != '.')
                return ret('.');
            next();
            if (current_ != '.')
                error("invalid token '..'");
            next();
            return ret(TK_VARPARAMS);
        case '&':
            next();
            if (current_ == '&') {
                next();
                return ret(TK_AND);
            }
            return ret('&');
        case '|':
            next();
            if (current_ == '|') {
                next();
                return ret(TK_OR);
            }
            return ret('|');
        case ':':
            next();
            if (current_ == ':') {
                next();
                return ret(TK_DOUBLE_COLON);
            }
            if (current_ == '=') {
                next();
                return ret(TK_NEWSLOT);
            }
            return ret(':');
        case '*':
            next();
            if (current_ == '=') {
                next();
                return ret(TK_MULEQ);
            }
            return ret('*');
        case '%':
            next();
            if (current_ == '=') {
                next();
                return ret(TK_MODEQ);
            }
            return ret('%');
        case '-':
            next();
            if (current_ == '=') {
                next();
                return ret(TK_MINUSEQ);
            }
            if (current_ == '-') {
                next();
                return ret(TK_MINUSMINUS);
            }
            return ret('-');
        case '+':
            next();
            if (current_ == '=') {
                next();
                return ret(TK_PLUSEQ);
            }
            if (current_ == '+') {
                next();
                return ret(TK_PLUSPLUS);
            }
            return ret('+');
        default:
            if (std::isdigit(current_))
                return ret(readNumber());
            if (std::isalpha(current_) || current_ == '_') {
                const int32_t t = readIdentifier();
                if (t == TK_EMBED)
                    return ret(embed());
                return ret(t);
            }
            if (std::iscntrl(current_))
                error("unexpected character(control)");
            const int32_t c = current_;
            next();
            return ret(c);
        }
    }
}

void Lexer::blockComment() {
    for (;;) {
        if (current_ == 0)
            error("missing \"*/\" in comment");
        if (current_ == '*') {
            next();
            if (current_ == '/') {
                next();
                return;
            }
            continue;
        }
        if (current_ == '\n') {
            ++line_;
            next();
            column_ = 1;
            continue;
        }
        next();
    }
}

int32_t Lexer::readIdentifier() {
    svalue.clear();
    while (std::isalnum(current_) || current_ == '_') {
        svalue.push_back(static_cast<char>(current_));
        next();
    }
    const auto& table = keywordTable();
    auto it = table.find(svalue);
    return it == table.end() ? TK_IDENTIFIER : it->second;
}

int32_t Lexer::readNumber() {
    std::string text;
    if (current_ == '0') {
        text.push_back('0');
        next();
        if (current_ == 'x' || current_ == 'X') {
            next();
            uint32_t value = 0;
            int digits = 0;
            while (std::isxdigit(current_)) {
                const int d = std::isdigit(current_) ? current_ - '0' : (std::tolower(current_) - 'a' + 10);
                value = value * 16u + static_cast<uint32_t>(d);
                ++digits;
                next();
            }
            if (digits == 0)
                error("expected hex number");
            nvalue = static_cast<SQInteger>(value);
            return TK_INTEGER;
        }
        if (std::isdigit(current_)) {
            // A leading zero makes an octal literal.
            uint32_t value = 0;
            while (std::isdigit(current_)) {
                if (current_ > '7')
                    error("invalid octal number");
                value = value * 8u + static_cast<uint32_t>(current_ - '0');
                next();
            }
            nvalue = static_cast<SQInteger>(value);
            return TK_INTEGER;
        }
    }
    bool isFloat = false;
    while (std::isdigit(current_)) {
        text.push_back(static_cast<char>(current_));
        next();
    }
    if (current_ == '.') {
        isFloat = true;
        text.push_back('.');
        next();
        while (std::isdigit(current_)) {
            text.push_back(static_cast<char>(current_));
            next();
        }
    }
    if (current_ == 'e' || current_ == 'E') {
        if (!isFloat)
            error("invalid numeric format");
        text.push_back('e');
        next();
        if (current_ == '+' || current_ == '-') {
            text.push_back(static_cast<char>(current_));
            next();
        }
        if (!std::isdigit(current_))
            error("exponent expected");
        while (std::isdigit(current_)) {
            text.push_back(static_cast<char>(current_));
            next();
        }
    }
    if (isFloat) {
        fvalue = static_cast<SQFloat>(CLocale::cLocaleStrtod(text.c_str(), nullptr));
        return TK_FLOAT;
    }
    uint32_t value = 0;
    for (char c : text)
        value = value * 10u + static_cast<uint32_t>(c - '0');
    nvalue = static_cast<SQInteger>(value);
    return TK_INTEGER;
}

int32_t Lexer::readString(int32_t delimiter, bool verbatim) {
    svalue.clear();
    next();
    for (;;) {
        if (current_ == 0)
            error("unfinished string");
        if (current_ == delimiter) {
            next();
            if (verbatim && current_ == delimiter) {
                svalue.push_back(static_cast<char>(delimiter));
                next();
                continue;
            }
            break;
        }
        if (current_ == '\n') {
            if (!verbatim)
                error("newline in a constant");
            ++line_;
            svalue.push_back('\n');
            next();
            column_ = 1;
            continue;
        }
        if (current_ == '\\' && !verbatim) {
            next();
            switch (current_) {
            case 'x': {
                next();
                if (!std::isxdigit(current_))
                    error("hexadecimal number expected");
                int value = 0;
                for (int n = 0; n < 2 && std::isxdigit(current_); ++n) {
                    value = value * 16 +
                            (std::isdigit(current_) ? current_ - '0' : std::tolower(current_) - 'a' + 10);
                    next();
                }
                svalue.push_back(static_cast<char>(value));
                continue;
            }
            case 't':
                svalue.push_back('\t');
                break;
            case 'a':
                svalue.push_back('\a');
                break;
            case 'b':
                svalue.push_back('\b');
                break;
            case 'n':
                svalue.push_back('\n');
                break;
            case 'r':
                svalue.push_back('\r');
                break;
            case 'v':
                svalue.push_back('\v');
                break;
            case 'f':
                svalue.push_back('\f');
                break;
            case '0':
                svalue.push_back('\0');
                break;
            case '\\':
            case '"':
            case '\'':
                svalue.push_back(static_cast<char>(current_));
                break;
            default:
                error("unrecognised escaper char");
            }
            next();
            continue;
        }
        svalue.push_back(static_cast<char>(current_));
        next();
    }
    lastDelimiter_ = delimiter;
    lastVerbatim_ = verbatim;
    if (delimiter == '\'') {
        if (svalue.size() != 1)
            error("invalid character constant");
        nvalue = static_cast<unsigned char>(svalue[0]);
        return TK_INTEGER;
    }
    return TK_STRING_LITERAL;
}

void Lexer::lineDirective() {
    next();
    static constexpr char kWord[] = "line";
    for (int i = 0; i < 4 && current_ == kWord[i]; ++i)
        next();
    auto skipLine = [this] {
        while (current_ != '\n' && current_ != 0)
            next();
    };
    while (current_ == ' ')
        next();
    if (current_ == 0)
        return;
    if (!std::isdigit(current_)) {
        skipLine(); // malformed: a line comment
        return;
    }
    uint32_t number = 0;
    while (std::isdigit(current_)) {
        number = number * 10u + static_cast<uint32_t>(current_ - '0');
        next();
    }
    line_ = static_cast<int32_t>(number) - 1;
    while (current_ == ' ')
        next();
    if (current_ == 0)
        return;
    if (current_ != '"') {
        skipLine();
        return;
    }
    next();
    std::string name;
    for (;;) {
        if (current_ == 0 || current_ == '\n')
            return; // unterminated: never read past the line end
        if (current_ == '"') {
            next();
            break;
        }
        if (current_ == '\\') {
            next();
            switch (current_) {
            case 'n':
                name.push_back('\n');
                break;
            case 't':
                name.push_back('\t');
                break;
            case '\n':
            case 0:
                return;
            default:
                name.push_back(static_cast<char>(current_));
            }
            next();
            continue;
        }
        name.push_back(static_cast<char>(current_));
        next();
    }
    if (onSourceName_)
        onSourceName_(name);
    skipLine();
}

int32_t Lexer::embed() {
    const int32_t t = lex();
    if (t != TK_STRING_LITERAL || lastDelimiter_ != '"')
        error("expected file name after embed");
    const std::string path = svalue;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        error("embed: file not found");
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        error("embed: file not found");
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size < 0 || size > kMaxEmbedBytes) {
        std::fclose(f);
        error("embed: file too large");
    }
    svalue.assign(static_cast<size_t>(size), '\0');
    const size_t got = size == 0 ? 0 : std::fread(svalue.data(), 1, static_cast<size_t>(size), f);
    std::fclose(f);
    if (got != static_cast<size_t>(size))
        error("embed: read error");
    nvalue = static_cast<SQInteger>(size);
    return TK_EMBED_DATA;
}

} // namespace halvo::script

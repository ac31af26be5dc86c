#include "script/StdString.h"

#include "script/CLocale.h"
#include "script/SizeLimitError.h"
#include "script/SquirrelStdLib.h"
#include "script/StdRegexp.h"
#include "script/StdRegistration.h"
#include "script/Vm.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace halvo::script {

namespace {

// Two digits each, as the library allows: a script cannot ask for a huge field.
constexpr int kMaxFieldDigits = 2;
const char kRegexpTag = 0;

bool isCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Appends one conversion, formatted in the C locale, sized by a first pass.
template <typename T> bool appendFormatted(std::string& out, const char* spec, T value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int need = CLocale::cLocaleSprintf(nullptr, 0, spec, value);
    if (need < 0)
        return false;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(need) + 1);
    CLocale::cLocaleSprintf(out.data() + at, static_cast<size_t>(need) + 1, spec, value);
#pragma GCC diagnostic pop
    out.resize(at + static_cast<size_t>(need));
    return true;
}

SQRESULT formatInto(HSQUIRRELVM v, SQInteger formatIndex, std::string& out) {
    if (formatIndex < 0)
        formatIndex = sq_gettop(v) + formatIndex + 1;
    const SQChar* format = nullptr;
    if (SQ_FAILED(sq_getstring(v, formatIndex, &format)))
        return sq_throwerror(v, "string expected for the format");
    const SQInteger formatLength = sq_getsize(v, formatIndex);
    SQInteger nextArgument = formatIndex + 1;
    const SQInteger top = sq_gettop(v);
    SQInteger i = 0;
    while (i < formatLength) {
        // Many long arguments would otherwise build an unbounded text before it is refused.
        if (out.size() > SizeLimitError::kMaxStringBytes)
            return sq_throwerror(v, "string too long");
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < formatLength && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        std::string spec = "%";
        ++i;
        while (i < formatLength && std::strchr("-+ #0", format[i]) != nullptr && spec.size() < 8)
            spec += format[i++];
        int digits = 0;
        while (i < formatLength && format[i] >= '0' && format[i] <= '9') {
            if (++digits > kMaxFieldDigits)
                return sq_throwerror(v, "width format too long");
            spec += format[i++];
        }
        if (i < formatLength && format[i] == '.') {
            spec += format[i++];
            digits = 0;
            while (i < formatLength && format[i] >= '0' && format[i] <= '9') {
                if (++digits > kMaxFieldDigits)
                    return sq_throwerror(v, "precision format too long");
                spec += format[i++];
            }
        }
        if (i >= formatLength)
            return sq_throwerror(v, "invalid format");
        const char conversion = format[i++];
        if (nextArgument > top)
            return sq_throwerror(v, "not enough parameters for the given format string");
        const SQInteger arg = nextArgument++;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'c': {
            SQInteger n = 0;
            if (SQ_FAILED(sq_getinteger(v, arg, &n)))
                return sq_throwerror(v, "integer expected for the specified format");
            spec += conversion;
            appendFormatted(out, spec.c_str(), static_cast<int>(n));
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            SQInteger n = 0;
            if (SQ_FAILED(sq_getinteger(v, arg, &n)))
                return sq_throwerror(v, "integer expected for the specified format");
            spec += conversion;
            appendFormatted(out, spec.c_str(), static_cast<unsigned>(n));
            break;
        }
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            SQFloat f = 0;
            if (SQ_FAILED(sq_getfloat(v, arg, &f)))
                return sq_throwerror(v, "float expected for the specified format");
            spec += conversion;
            appendFormatted(out, spec.c_str(), static_cast<double>(f));
            break;
        }
        case 's': {
            const SQChar* s = nullptr;
            if (sq_gettype(v, arg) != OT_STRING || SQ_FAILED(sq_getstring(v, arg, &s)))
                return sq_throwerror(v, "string expected for the specified format");
            spec += conversion;
            appendFormatted(out, spec.c_str(), s);
            break;
        }
        default:
            return sq_throwerror(v, "invalid format");
        }
    }
    return SQ_OK;
}

SQInteger stringFormat(HSQUIRRELVM v) {
    SQChar* text = nullptr;
    SQInteger length = 0;
    if (SQ_FAILED(sqstd_format(v, 2, &length, &text)))
        return SQ_ERROR;
    sq_pushstring(v, text, length);
    return 1;
}

void pushSlice(HSQUIRRELVM v, const SQChar* s, SQInteger begin, SQInteger end) {
    sq_pushstring(v, s + begin, end - begin);
}

SQInteger stripWith(HSQUIRRELVM v, bool left, bool right) {
    const SQChar* s = nullptr;
    sq_getstring(v, 2, &s);
    SQInteger begin = 0;
    SQInteger end = sq_getsize(v, 2);
    while (left && begin < end && isCSpace(s[begin]))
        ++begin;
    while (right && end > begin && isCSpace(s[end - 1]))
        --end;
    pushSlice(v, s, begin, end);
    return 1;
}

SQInteger stringStrip(HSQUIRRELVM v) {
    return stripWith(v, true, true);
}
SQInteger stringLStrip(HSQUIRRELVM v) {
    return stripWith(v, true, false);
}
SQInteger stringRStrip(HSQUIRRELVM v) {
    return stripWith(v, false, true);
}

SQInteger stringSplit(HSQUIRRELVM v) {
    const SQChar* s = nullptr;
    const SQChar* separators = nullptr;
    sq_getstring(v, 2, &s);
    sq_getstring(v, 3, &separators);
    const SQInteger length = sq_getsize(v, 2);
    const SQInteger separatorCount = sq_getsize(v, 3);
    const auto isSeparator = [&](char c) {
        return std::memchr(separators, c, static_cast<size_t>(separatorCount)) != nullptr;
    };
    sq_newarray(v, 0);
    SQInteger start = 0;
    for (SQInteger i = 0; i <= length; ++i) {
        if (i == length || isSeparator(s[i])) {
            if (i > start) {
                pushSlice(v, s, start, i);
                sq_arrayappend(v, -2);
            }
            start = i + 1;
        }
    }
    return 1;
}

// A compiled pattern and the engine memory charged for it while the instance holds it.
struct HeldRegexp {
    StdRegexp re;
    SharedState* shared;
    size_t charged;
};

StdRegexp* regexpOf(HSQUIRRELVM v) {
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, const_cast<char*>(&kRegexpTag))) || p == nullptr)
        return nullptr;
    return &static_cast<HeldRegexp*>(p)->re;
}

SQInteger regexpRelease(SQUserPointer p, SQInteger) {
    auto* held = static_cast<HeldRegexp*>(p);
    held->shared->refund(held->charged);
    delete held;
    return 1;
}

SQInteger regexpConstructor(HSQUIRRELVM v) {
    const SQChar* pattern = nullptr;
    sq_getstring(v, 2, &pattern);
    if (regexpOf(v) != nullptr)
        return sq_throwerror(v, "the regexp is already constructed");
    auto* held = new (std::nothrow)
        HeldRegexp{StdRegexp(std::string(pattern, static_cast<size_t>(sq_getsize(v, 2)))), &v->shared(), 0};
    if (held == nullptr)
        return sq_throwerror(v, "out of memory");
    if (!held->re.ok()) {
        const std::string message = held->re.error();
        delete held;
        return sq_throwerror(v, message.c_str());
    }
    try {
        const size_t bytes = sizeof(HeldRegexp) + held->re.footprint();
        v->shared().charge(bytes);
        held->charged = bytes;
    } catch (const SizeLimitError& e) {
        delete held;
        return sq_throwerror(v, e.what());
    }
    sq_setinstanceup(v, 1, held);
    sq_setreleasehook(v, 1, regexpRelease);
    return 0;
}

#define HALVO_REGEXP_SELF(v)                                                                                 \
    StdRegexp* self = regexpOf(v);                                                                           \
    if (self == nullptr)                                                                                     \
        return sq_throwerror(v, "the regexp is invalid");

void pushSpan(HSQUIRRELVM v, const StdRegexp::Span& span) {
    sq_newtable(v);
    sq_pushstring(v, "begin", -1);
    sq_pushinteger(v, span.begin);
    sq_rawset(v, -3);
    sq_pushstring(v, "end", -1);
    sq_pushinteger(v, span.end);
    sq_rawset(v, -3);
}

SQInteger regexpMatch(HSQUIRRELVM v) {
    HALVO_REGEXP_SELF(v);
    const SQChar* s = nullptr;
    sq_getstring(v, 2, &s);
    std::vector<StdRegexp::Span> spans;
    sq_pushbool(v, self->match(s, sq_getsize(v, 2), spans) ? SQTrue : SQFalse);
    return 1;
}

bool searchArguments(HSQUIRRELVM v, StdRegexp* self, std::vector<StdRegexp::Span>& spans) {
    const SQChar* s = nullptr;
    sq_getstring(v, 2, &s);
    SQInteger start = 0;
    if (sq_gettop(v) > 2)
        sq_getinteger(v, 3, &start);
    return self->search(s, sq_getsize(v, 2), start, spans);
}

SQInteger regexpSearch(HSQUIRRELVM v) {
    HALVO_REGEXP_SELF(v);
    std::vector<StdRegexp::Span> spans;
    if (!searchArguments(v, self, spans))
        return 0;
    pushSpan(v, spans[0]);
    return 1;
}

SQInteger regexpCapture(HSQUIRRELVM v) {
    HALVO_REGEXP_SELF(v);
    std::vector<StdRegexp::Span> spans;
    if (!searchArguments(v, self, spans))
        return 0;
    sq_newarray(v, 0);
    for (const StdRegexp::Span& span : spans) {
        pushSpan(v, span);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger regexpSubExpCount(HSQUIRRELVM v) {
    HALVO_REGEXP_SELF(v);
    sq_pushinteger(v, self->subExpressionCount());
    return 1;
}

const SQRegFunction kRegexpMethods[] = {
    {"constructor", regexpConstructor, 2, ".s"},
    {"search", regexpSearch, -2, "xsn"},
    {"match", regexpMatch, 2, "xs"},
    {"capture", regexpCapture, -2, "xsn"},
    {"subexpcount", regexpSubExpCount, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kStringGlobals[] = {
    {"format", stringFormat, -2, ".s"}, {"strip", stringStrip, 2, ".s"},  {"lstrip", stringLStrip, 2, ".s"},
    {"rstrip", stringRStrip, 2, ".s"},  {"split", stringSplit, 3, ".ss"}, {nullptr, nullptr, 0, nullptr},
};

} // namespace

SQRESULT StdString::registerLibrary(HSQUIRRELVM v) {
    const SQInteger top = sq_gettop(v);
    sq_pushstring(v, "regexp", -1);
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, const_cast<char*>(&kRegexpTag));
    StdRegistration::addFunctions(v, -1, kRegexpMethods);
    sq_newslot(v, top, SQFalse);
    StdRegistration::addFunctions(v, top, kStringGlobals);
    sq_settop(v, top);
    return SQ_OK;
}

} // namespace halvo::script

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output) {
    std::string text;
    if (SQ_FAILED(halvo::script::formatInto(v, nformatstringidx, text)))
        return SQ_ERROR;
    // The engine's scratch pad owns the result until the next call that uses it.
    SQChar* pad = sq_getscratchpad(v, static_cast<SQInteger>(text.size()) + 1);
    std::memcpy(pad, text.data(), text.size());
    pad[text.size()] = '\0';
    *outlen = static_cast<SQInteger>(text.size());
    *output = pad;
    return SQ_OK;
}

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v) {
    return halvo::script::StdString::registerLibrary(v);
}

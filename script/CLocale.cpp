#include "script/CLocale.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <string_view>

namespace halvo::script {

namespace {

locale_t gLocale = static_cast<locale_t>(0);
std::once_flag gOnce;

void makeLocale() noexcept {
    gLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
}

locale_t cLocale() noexcept {
    std::call_once(gOnce, makeLocale);
    return gLocale;
}

// Made during static initialisation so that threads only ever read the handle, and freed by the
// matching static destruction: when the module that holds this code is unloaded, or at the
// process's exit. (An atexit handler would be the process's under some runtimes, and run after the
// module is gone.)
struct StaticInit {
    StaticInit() { CLocale::initCLocale(); }
    ~StaticInit() { CLocale::releaseCLocale(); }
} gStaticInit;

} // namespace

void CLocale::initCLocale() noexcept {
    (void)cLocale();
}

void CLocale::releaseCLocale() noexcept {
    if (gLocale != static_cast<locale_t>(0)) {
        locale_t l = gLocale;
        gLocale = static_cast<locale_t>(0);
        freelocale(l);
    }
}

double CLocale::cLocaleStrtod(const char* text, char** end) noexcept {
    locale_t l = cLocale();
    if (l != static_cast<locale_t>(0))
        return strtod_l(text, end, l);
    // No C locale could be made: from_chars never consults the locale.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    const char* start = p;
    if (*p == '+')
        ++p;
    double value = 0.0;
    auto result = std::from_chars(p, p + std::strlen(p), value);
    if (result.ec == std::errc::invalid_argument) {
        if (end != nullptr)
            *end = const_cast<char*>(text);
        return 0.0;
    }
    if (start != p && *start == '+' && result.ptr == p) {
        if (end != nullptr)
            *end = const_cast<char*>(text);
        return 0.0;
    }
    if (end != nullptr)
        *end = const_cast<char*>(result.ptr);
    return value;
}

int CLocale::cLocaleVsprintf(char* buffer, size_t size, const char* format, va_list args) noexcept {
    locale_t l = cLocale();
    if (l == static_cast<locale_t>(0))
        return formatWithoutLocale(buffer, size, format, args);
    // glibc has no vsnprintf_l: switch this thread's locale around the call and restore it.
    locale_t previous = uselocale(l);
    const int n = std::vsnprintf(buffer, size, format, args);
    uselocale(previous);
    return n;
}

namespace {

// Appends to a bounded buffer, counting what the whole text needs.
struct BoundedOut {
    char* buffer;
    size_t size;
    size_t length = 0;
    void put(const char* s, size_t n) noexcept {
        for (size_t k = 0; k < n; ++k, ++length)
            if (length + 1 < size)
                buffer[length] = s[k];
    }
    void pad(char c, size_t n) noexcept {
        for (size_t k = 0; k < n; ++k)
            put(&c, 1);
    }
};

void putFloat(BoundedOut& out, const std::string_view flags, int width, int precision, char conversion,
              double value) noexcept {
    const char lower = static_cast<char>(conversion | 0x20);
    const std::chars_format form = lower == 'f'   ? std::chars_format::fixed
                                   : lower == 'e' ? std::chars_format::scientific
                                   : lower == 'a' ? std::chars_format::hex
                                                  : std::chars_format::general;
    char digits[400];
    char* p = digits;
    if (!std::signbit(value)) {
        if (flags.find('+') != std::string_view::npos)
            *p++ = '+';
        else if (flags.find(' ') != std::string_view::npos)
            *p++ = ' ';
    }
    std::to_chars_result r{};
    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
        const size_t n = std::strlen(text);
        std::memcpy(p, text, n);
        r.ptr = p + n;
    } else if (lower == 'a') {
        // printf writes the 0x prefix that to_chars leaves out.
        if (std::signbit(value))
            *p++ = '-';
        *p++ = '0';
        *p++ = 'x';
        const double magnitude = std::fabs(value);
        r = precision < 0 ? std::to_chars(p, digits + sizeof digits, magnitude, form)
                          : std::to_chars(p, digits + sizeof digits, magnitude, form, precision);
    } else {
        r = std::to_chars(p, digits + sizeof digits, value, form, precision < 0 ? 6 : precision);
    }
    if (conversion != lower)
        for (char* c = digits; c < r.ptr; ++c)
            if (*c >= 'a' && *c <= 'z')
                *c = static_cast<char>(*c - 32);
    const size_t n = static_cast<size_t>(r.ptr - digits);
    const size_t fill = width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
    if (flags.find('-') != std::string_view::npos) {
        out.put(digits, n);
        out.pad(' ', fill);
    } else if (flags.find('0') != std::string_view::npos && std::isfinite(value)) {
        const size_t sign = (digits[0] == '-' || digits[0] == '+' || digits[0] == ' ') ? 1 : 0;
        out.put(digits, sign);
        out.pad('0', fill);
        out.put(digits + sign, n - sign);
    } else {
        out.pad(' ', fill);
        out.put(digits, n);
    }
}

} // namespace

int CLocale::formatWithoutLocale(char* buffer, size_t size, const char* format, va_list args) noexcept {
    BoundedOut out{buffer, size};
    va_list ap;
    va_copy(ap, args);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            out.put(p++, 1);
            continue;
        }
        const char* specStart = p++;
        if (*p == '%') {
            out.put(p++, 1);
            continue;
        }
        const char* flagsStart = p;
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr)
            ++p;
        const std::string_view flags(flagsStart, static_cast<size_t>(p - flagsStart));
        int width = 0;
        if (*p == '*') {
            width = va_arg(ap, int);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                width = width * 10 + (*p++ - '0');
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(ap, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    precision = precision * 10 + (*p++ - '0');
            }
        }
        const char* lengthStart = p;
        while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr)
            ++p;
        const std::string_view length(lengthStart, static_cast<size_t>(p - lengthStart));
        const char conversion = *p;
        if (conversion == '\0')
            break;
        ++p;
        // One conversion, rebuilt without any '*' so its argument is passed explicitly.
        char spec[64];
        int specLength =
            std::snprintf(spec, sizeof spec, "%%%.*s", static_cast<int>(flags.size()), flags.data());
        if (width > 0)
            specLength +=
                std::snprintf(spec + specLength, sizeof spec - static_cast<size_t>(specLength), "%d", width);
        if (precision >= 0)
            specLength += std::snprintf(spec + specLength, sizeof spec - static_cast<size_t>(specLength),
                                        ".%d", precision);
        std::snprintf(spec + specLength, sizeof spec - static_cast<size_t>(specLength), "%.*s%c",
                      static_cast<int>(length.size()), length.data(), conversion);
        char piece[512];
        int n = 0;
        switch (conversion) {
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            putFloat(out, flags, width, precision, conversion,
                     length == "L" ? static_cast<double>(va_arg(ap, long double)) : va_arg(ap, double));
            continue;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (length == "ll" || length == "q" || length == "j")
                n = std::snprintf(piece, sizeof piece, spec, va_arg(ap, long long));
            else if (length == "l" || length == "z" || length == "t")
                n = std::snprintf(piece, sizeof piece, spec, va_arg(ap, long));
            else
                n = std::snprintf(piece, sizeof piece, spec, va_arg(ap, int));
            break;
        case 'c':
            n = std::snprintf(piece, sizeof piece, spec, va_arg(ap, int));
            break;
        case 'p':
            n = std::snprintf(piece, sizeof piece, spec, va_arg(ap, void*));
            break;
        case 's': {
            // Strings may be longer than the piece buffer: copied directly, with width and precision.
            const char* s = va_arg(ap, const char*);
            if (s == nullptr)
                s = "(null)";
            size_t len = std::strlen(s);
            if (precision >= 0 && static_cast<size_t>(precision) < len)
                len = static_cast<size_t>(precision);
            const size_t fill =
                width > 0 && static_cast<size_t>(width) > len ? static_cast<size_t>(width) - len : 0;
            const bool left = flags.find('-') != std::string_view::npos;
            if (!left)
                out.pad(' ', fill);
            out.put(s, len);
            if (left)
                out.pad(' ', fill);
            continue;
        }
        default:
            // Unknown conversions are copied as written.
            out.put(specStart, static_cast<size_t>(p - specStart));
            continue;
        }
        if (n > 0)
            out.put(piece, std::min(static_cast<size_t>(n), sizeof piece - 1));
    }
    va_end(ap);
    if (size > 0)
        buffer[std::min(out.length, size - 1)] = '\0';
    return static_cast<int>(out.length);
}

int CLocale::cLocaleSprintf(char* buffer, size_t size, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const int n = cLocaleVsprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

} // namespace halvo::script

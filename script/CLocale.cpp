#include "script/CLocale.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>

namespace halvo::script {

namespace {

locale_t gLocale = static_cast<locale_t>(0);
std::once_flag gOnce;

void makeLocale() noexcept {
    gLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    std::atexit(&CLocale::releaseCLocale);
}

locale_t cLocale() noexcept {
    std::call_once(gOnce, makeLocale);
    return gLocale;
}

// Made during static initialisation so that threads only ever read the handle.
struct StaticInit {
    StaticInit() { CLocale::initCLocale(); }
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
        return std::vsnprintf(buffer, size, format, args);
    // glibc has no vsnprintf_l: switch this thread's locale around the call and restore it.
    locale_t previous = uselocale(l);
    const int n = std::vsnprintf(buffer, size, format, args);
    uselocale(previous);
    return n;
}

int CLocale::cLocaleSprintf(char* buffer, size_t size, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    const int n = cLocaleVsprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

} // namespace halvo::script

#pragma once

// Number/text conversions that ignore the process locale: the engine always reads and writes
// numbers as in the C locale ("." as decimal point, no grouping), whatever the host has set.

#include <cstdarg>
#include <cstddef>

namespace halvo::script {

class CLocale {
  public:
    // Made at static initialisation (or by the first conversion); released at exit.
    static void initCLocale() noexcept;
    static void releaseCLocale() noexcept;

    static double cLocaleStrtod(const char* text, char** end) noexcept;
    // Bounded by `size`; returns the count that the full text needs, as vsnprintf does.
    static int cLocaleVsprintf(char* buffer, size_t size, const char* format, va_list args) noexcept;
    static int cLocaleSprintf(char* buffer, size_t size, const char* format, ...) noexcept
        __attribute__((format(printf, 3, 4)));
    // What cLocaleVsprintf uses when no C locale could be made: floating conversions through
    // std::to_chars (never locale-dependent), the rest through vsnprintf one conversion at a time.
    static int formatWithoutLocale(char* buffer, size_t size, const char* format, va_list args) noexcept;
};

} // namespace halvo::script

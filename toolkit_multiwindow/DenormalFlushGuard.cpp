#include "toolkit_multiwindow/DenormalFlushGuard.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace Toolkit {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// MXCSR flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr std::uint32_t kFlushBits = 0x8040;

std::uint64_t readControl() {
    return _mm_getcsr();
}
void writeControl(std::uint64_t state) {
    _mm_setcsr(static_cast<unsigned int>(state));
}
std::uint64_t withFlush(std::uint64_t state) {
    return state | kFlushBits;
}
constexpr bool kSupported = true;
#elif defined(__aarch64__)
// FPCR flush-to-zero (bit 24); it covers denormal inputs as well.
constexpr std::uint64_t kFlushBits = std::uint64_t{1} << 24;

std::uint64_t readControl() {
    std::uint64_t state = 0;
    asm volatile("mrs %0, fpcr" : "=r"(state));
    return state;
}
void writeControl(std::uint64_t state) {
    asm volatile("msr fpcr, %0" : : "r"(state));
}
std::uint64_t withFlush(std::uint64_t state) {
    return state | kFlushBits;
}
constexpr bool kSupported = true;
#else
std::uint64_t readControl() {
    return 0;
}
void writeControl(std::uint64_t) {}
std::uint64_t withFlush(std::uint64_t state) {
    return state;
}
constexpr bool kSupported = false;
#endif

} // namespace

DenormalFlushGuard::DenormalFlushGuard(bool enable) noexcept {
    if (!enable || !kSupported)
        return;
    saved = readControl();
    writeControl(withFlush(saved));
    changed = true;
}

DenormalFlushGuard::~DenormalFlushGuard() {
    if (changed)
        writeControl(saved);
}

} // namespace Toolkit

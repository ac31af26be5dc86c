/*
 * Carries QLib's element-wise arithmetic, reductions, sample-format conversions, channel
 * interleaving and silence tests for float and double buffers, most of them forwarding to one
 * file-local template per operation. Instances come either shared through getInstance, which keeps
 * one live object while any holder exists, or private through create; both go through the class's
 * own operator new for 32-byte alignment. On x86, the float addInPlace and complexMultiplyAdd pick
 * an AVX2 path from a flag fixed during static initialisation, so no call pays for detection.
 * Every operation that takes a count n touches indices 0 to n-1 only, and a count of zero or less
 * touches nothing.
 */
#include "dsp/QLib.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set only on x86 and x86-64 builds, where the intrinsics header exists and the AVX2 paths below
// are compiled.
#define HALVO_QLIB_X86 1
#endif

// Plain loops written so that the compiler vectorises them; the only hand-shaping is the use of
// several accumulators in the reductions and fixed-size blocks in the silence tests. The two
// operations of the convolution engine's inner loops also have AVX2 + FMA forms on x86, chosen at
// run time.

namespace {

// 32 bytes, the width of one AVX register; operator new rounds each instance's size up to a
// multiple of it.
constexpr std::size_t instanceAlignment = 32;
// A float copy of the threshold, so the float silence tests compare float with float instead of
// promoting each squared sample to double.
constexpr float silenceThresholdFloat = static_cast<float>(QLib::silenceThreshold);
// Samples per block of the silence test: large enough to vectorise, small enough to stop early.
constexpr int silenceBlock = 32;
// Independent accumulators of the reductions, so that they need no reassociation to vectorise.
constexpr int lanes = 8;

template <typename T> void squareLoop(T* x, int n) {
    for (int i = 0; i < n; ++i)
        x[i] = x[i] * x[i];
}

template <typename T> void squareRootLoop(T* x, int n) {
    for (int i = 0; i < n; ++i)
        x[i] = std::sqrt(x[i]);
}

template <typename T> void multiplyInPlaceLoop(T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i)
        a[i] = a[i] * b[i];
}

template <typename T> void multiplyLoop(T* dst, const T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i];
}

template <typename T> void scaleInPlaceLoop(T* x, int n, T gain) {
    for (int i = 0; i < n; ++i)
        x[i] = x[i] * gain;
}

template <typename T> void scaleLoop(T* dst, const T* src, int n, T gain) {
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * gain;
}

template <typename T> void addInPlaceLoop(T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i)
        a[i] = a[i] + b[i];
}

template <typename T> void addScalarInPlaceLoop(T* x, int n, T value) {
    for (int i = 0; i < n; ++i)
        x[i] = x[i] + value;
}

// dst may be the same buffer as a, b or c: each index is read before it is written, and no other
// index is touched.
template <typename T> void multiplyAddLoop(T* dst, const T* a, const T* b, const T* c, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i] + c[i];
}

template <typename T> void addScaledInPlaceLoop(T* dst, const T* src, int n, T gain) {
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] + src[i] * gain;
}

// The __restrict qualifiers promise that dst and the four sources never overlap, so the loop may
// keep all five streams in registers; callers must not pass overlapping ranges. The terms are
// added left to right, so dst + a*g0 is rounded before b*g1 joins it.
template <typename T>
void addScaled4InPlaceLoop(T* __restrict dst, const T* __restrict a, const T* __restrict b,
                           const T* __restrict c, const T* __restrict d, int n, T g0, T g1, T g2, T g3) {
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] + a[i] * g0 + b[i] * g1 + c[i] * g2 + d[i] * g3;
}

template <typename T> void multiplySubtractLoop(T* dst, const T* a, const T* b, const T* c, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i] - c[i];
}

// A NaN in b leaves a unchanged, and a NaN already in a stays, because every comparison with NaN
// is false.
template <typename T> void maxInPlaceLoop(T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i)
        a[i] = a[i] < b[i] ? b[i] : a[i];
}

template <typename T> void minInPlaceLoop(T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i)
        a[i] = b[i] < a[i] ? b[i] : a[i];
}

// Folds x into `lanes` running values with pick(running, sample), then the lanes into one.
template <typename T, typename Pick, typename Map> T reduce(const T* x, int n, T empty, Pick pick, Map map) {
    T lane[lanes];
    for (T& value : lane)
        value = empty;
    // Lane j folds the samples at j, j+8, j+16 and so on. With n = 19 the main loop covers indices
    // 0 to 15, the eight lanes are folded into result, and 16 to 18 follow one at a time. For sums
    // this order rounds differently from a left-to-right sum. With n of zero or less the result is
    // the empty value.
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int j = 0; j < lanes; ++j)
            lane[j] = pick(lane[j], map(x[i + j]));
    T result = empty;
    for (const T value : lane)
        result = pick(result, value);
    for (; i < n; ++i)
        result = pick(result, map(x[i]));
    return result;
}

template <typename T> T identity(T value) {
    return value;
}
template <typename T> T magnitude(T value) {
    return std::fabs(value);
}
// When b is NaN the comparison is false and the running value a is kept, so the max and min
// reductions pass over NaN samples.
template <typename T> T larger(T a, T b) {
    return a < b ? b : a;
}
template <typename T> T smaller(T a, T b) {
    return b < a ? b : a;
}
template <typename T> T plus(T a, T b) {
    return a + b;
}

template <typename T> T maxValueOf(const T* x, int n) {
    // Starts from minus infinity so that any finite sample replaces it; an empty or all-NaN input
    // returns minus infinity.
    return reduce(x, n, -std::numeric_limits<T>::infinity(), larger<T>, identity<T>);
}

template <typename T> T maxMagnitudeOf(const T* x, int n) {
    // Starts from 0, the smallest magnitude, so an empty input returns 0.
    return reduce(x, n, T(0), larger<T>, magnitude<T>);
}

template <typename T> T minValueOf(const T* x, int n) {
    return reduce(x, n, std::numeric_limits<T>::infinity(), smaller<T>, identity<T>);
}

template <typename T> T minMagnitudeOf(const T* x, int n) {
    // Starts from plus infinity, so an empty input returns infinity, not 0.
    return reduce(x, n, std::numeric_limits<T>::infinity(), smaller<T>, magnitude<T>);
}

template <typename T> T sumOf(const T* x, int n) {
    return reduce(x, n, T(0), plus<T>, identity<T>);
}

template <typename T> void clipInPlaceLoop(T* x, int n, T low, T high) {
    // low is tested first, so if low exceeds high, samples below low become low and all others
    // become high. A NaN passes through unchanged, since both comparisons are false.
    for (int i = 0; i < n; ++i)
        x[i] = x[i] < low ? low : (x[i] > high ? high : x[i]);
}

// Moves the first `moved` of numChannels channels; the stride is always numChannels.
template <typename Dst, typename Src>
void deinterleaveChannels(Dst* const* channels, const Src* interleaved, int numChannels, int moved,
                          int numFrames) {
    // Only the first `moved` channel pointers are read, so pointers past that count are never
    // touched.
    for (int c = 0; c < moved; ++c) {
        Dst* channel = channels[c];
        for (int f = 0; f < numFrames; ++f)
            channel[f] = static_cast<Dst>(interleaved[f * numChannels + c]);
    }
}

template <typename Dst, typename Src>
void interleaveChannels(Dst* interleaved, const Src* const* channels, int numChannels, int moved,
                        int numFrames) {
    for (int c = 0; c < moved; ++c) {
        const Src* channel = channels[c];
        for (int f = 0; f < numFrames; ++f)
            interleaved[f * numChannels + c] = static_cast<Dst>(channel[f]);
    }
}

// The stereo split-complex forms move channels 0 and 1 only. A single channel has no second
// sample in its frames, so it is moved alone rather than reading past the end.
int pairChannels(int numChannels) {
    // 1 channel gives 1, 2 or more give 2, and a count of zero or less is returned as is, so
    // nothing moves.
    return numChannels < 2 ? numChannels : 2;
}

template <typename Dst, typename Src>
void deinterleaveAddAll(Dst* const* channels, const Src* interleaved, int numChannels, int numFrames) {
    // Unlike the copying forms, the add forms walk every channel whatever the element types,
    // adding onto what each channel already holds.
    for (int c = 0; c < numChannels; ++c) {
        Dst* channel = channels[c];
        for (int f = 0; f < numFrames; ++f)
            channel[f] = channel[f] + static_cast<Dst>(interleaved[f * numChannels + c]);
    }
}

template <typename Dst, typename Src>
void deinterleaveScaledAll(Dst* const* channels, const Src* interleaved, int numChannels, int numFrames,
                           Dst gain) {
    for (int c = 0; c < numChannels; ++c) {
        Dst* channel = channels[c];
        for (int f = 0; f < numFrames; ++f)
            channel[f] = static_cast<Dst>(interleaved[f * numChannels + c]) * gain;
    }
}

template <typename Dst, typename Src>
void interleaveAddAll(Dst* interleaved, const Src* const* channels, int numChannels, int numFrames) {
    for (int c = 0; c < numChannels; ++c) {
        const Src* channel = channels[c];
        for (int f = 0; f < numFrames; ++f)
            interleaved[f * numChannels + c] =
                interleaved[f * numChannels + c] + static_cast<Dst>(channel[f]);
    }
}

// Compares the square, so the threshold applies to a sample's power, not its level: the sign drops
// out without fabs. A NaN sample is never loud, since the comparison is false.
template <typename T> bool loud(T sample, T threshold) {
    return sample * sample > threshold;
}

// Zero or fewer samples count as silent. Whole 32-sample blocks are tested before each early
// return, then the remainder sample by sample.
template <typename T> bool isSilentLoop(const T* x, int n, T threshold) {
    int i = 0;
    for (; i + silenceBlock <= n; i += silenceBlock) {
        int any = 0; // an int, not a bool, so that the block is tested in vector registers
        for (int j = 0; j < silenceBlock; ++j)
            any |= loud(x[i + j], threshold) ? 1 : 0;
        if (any != 0)
            return false;
    }
    for (; i < n; ++i)
        if (loud(x[i], threshold))
            return false;
    return true;
}

// True only if every channel passes; stops at the first loud channel, and zero channels count as
// silent.
template <typename T> bool isSilentChannels(const T* const* channels, int numChannels, int n, T threshold) {
    for (int c = 0; c < numChannels; ++c)
        if (!isSilentLoop(channels[c], n, threshold))
            return false;
    return true;
}

// Adds the complex product (aRe + i·aIm)(bRe + i·bIm) into re + i·im at each index; __restrict
// requires that none of the six arrays overlap.
void complexMultiplyAddLoop(float* __restrict re, float* __restrict im, const float* __restrict aRe,
                            const float* __restrict aIm, const float* __restrict bRe,
                            const float* __restrict bIm, int n) {
    for (int i = 0; i < n; ++i) {
        re[i] = re[i] + (aRe[i] * bRe[i] - aIm[i] * bIm[i]);
        im[i] = im[i] + (aIm[i] * bRe[i] + aRe[i] * bIm[i]);
    }
}

#if defined(HALVO_QLIB_X86)
// The convolution engine spends most of its arithmetic in these two. The build targets the x86-64
// baseline (SSE2, which the loops above already use), so the AVX2 + FMA forms are compiled for
// their own target and chosen at run time. Unaligned loads: the engine's imaginary parts start one
// float behind an odd number of real parts.
__attribute__((target("avx2,fma"))) void complexMultiplyAddAvx2(float* __restrict re, float* __restrict im,
                                                                const float* __restrict aRe,
                                                                const float* __restrict aIm,
                                                                const float* __restrict bRe,
                                                                const float* __restrict bIm, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 xr = _mm256_loadu_ps(aRe + i);
        const __m256 xi = _mm256_loadu_ps(aIm + i);
        const __m256 hr = _mm256_loadu_ps(bRe + i);
        const __m256 hi = _mm256_loadu_ps(bIm + i);
        // Real part: re + xr*hr is fused, then xi*hi is subtracted in a second fused step; the
        // imaginary part adds xi*hr, then xr*hi, the same way. The scalar loop rounds each product
        // separately, so the two paths can differ in the last bits.
        const __m256 sumRe = _mm256_fnmadd_ps(xi, hi, _mm256_fmadd_ps(xr, hr, _mm256_loadu_ps(re + i)));
        const __m256 sumIm = _mm256_fmadd_ps(xr, hi, _mm256_fmadd_ps(xi, hr, _mm256_loadu_ps(im + i)));
        _mm256_storeu_ps(re + i, sumRe);
        _mm256_storeu_ps(im + i, sumIm);
    }
    // The last n mod 8 elements go through the scalar loop: with n = 13, indices 0 to 7 take one
    // vector pass and 8 to 12 the loop.
    complexMultiplyAddLoop(re + i, im + i, aRe + i, aIm + i, bRe + i, bIm + i, n - i);
}

__attribute__((target("avx2"))) void addInPlaceAvx2(float* __restrict a, const float* __restrict b, int n) {
    int i = 0;
    // Two 8-float registers per pass, 16 elements; the remainder, at most 15, is added one at a
    // time.
    for (; i + 16 <= n; i += 16) {
        _mm256_storeu_ps(a + i, _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
        _mm256_storeu_ps(a + i + 8, _mm256_add_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8)));
    }
    for (; i < n; ++i)
        a[i] = a[i] + b[i];
}

bool detectAvx2Fma() {
    // __builtin_cpu_init must run before __builtin_cpu_supports here, because a static initialiser
    // may run before the compiler's own CPU detection has.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Decided once while the library loads, so the audio thread only reads a constant.
const bool hasAvx2Fma = detectAvx2Fma();
#endif

} // namespace

std::shared_ptr<QLib> QLib::getInstance() {
    // Loader threads may ask while the last holder lets go, so the weak reference is guarded.
    static std::mutex mutex;
    static std::weak_ptr<QLib> instance;
    const std::lock_guard<std::mutex> lock(mutex);
    // lock yields null once the last shared_ptr is gone, so a fresh instance is built; no instance
    // outlives its final holder.
    std::shared_ptr<QLib> live = instance.lock();
    if (!live) {
        // Built with new QLib so the class's aligned operator new is used; make_shared would
        // allocate it through the standard allocator instead.
        live = std::shared_ptr<QLib>(new QLib);
        instance = live;
    }
    return live;
}

// A private instance apart from the shared one; getInstance never returns it.
std::unique_ptr<QLib> QLib::create() {
    return std::unique_ptr<QLib>(new QLib);
}

void* QLib::operator new(std::size_t size) {
    // aligned_alloc expects a size that is a whole multiple of the alignment, so the size is
    // rounded up: 40 bytes become 64, 32 stay 32.
    const std::size_t rounded = (size + instanceAlignment - 1) / instanceAlignment * instanceAlignment;
    void* block = std::aligned_alloc(instanceAlignment, rounded);
    // aligned_alloc reports failure with null; throwing bad_alloc keeps the usual new contract, so
    // callers never receive a null instance.
    if (!block)
        throw std::bad_alloc();
    return block;
}

// Memory from aligned_alloc is released with free, never with the global delete.
void QLib::operator delete(void* block) {
    std::free(block);
}

const char* QLib::getName() const {
    return "386";
}

QLib::~QLib() = default;

void QLib::square(float* x, int n) const {
    squareLoop(x, n);
}
void QLib::square(double* x, int n) const {
    squareLoop(x, n);
}
void QLib::squareRoot(float* x, int n) const {
    squareRootLoop(x, n);
}
void QLib::squareRoot(double* x, int n) const {
    squareRootLoop(x, n);
}
void QLib::multiplyInPlace(float* a, const float* b, int n) const noexcept {
    multiplyInPlaceLoop(a, b, n);
}
void QLib::multiplyInPlace(double* a, const double* b, int n) const {
    multiplyInPlaceLoop(a, b, n);
}
void QLib::multiply(float* dst, const float* a, const float* b, int n) const {
    multiplyLoop(dst, a, b, n);
}
void QLib::multiply(double* dst, const double* a, const double* b, int n) const {
    multiplyLoop(dst, a, b, n);
}
void QLib::scaleInPlace(float* x, int n, float gain) const {
    scaleInPlaceLoop(x, n, gain);
}
void QLib::scaleInPlace(double* x, int n, double gain) const {
    scaleInPlaceLoop(x, n, gain);
}
void QLib::scale(float* dst, const float* src, int n, float gain) const {
    scaleLoop(dst, src, n, gain);
}
void QLib::scale(double* dst, const double* src, int n, double gain) const {
    scaleLoop(dst, src, n, gain);
}
void QLib::addInPlace(float* a, const float* b, int n) const noexcept {
#if defined(HALVO_QLIB_X86)
    // Uses the same AVX2 + FMA flag as complexMultiplyAdd, so this path runs only where FMA is
    // present too, although the addition needs AVX2 alone.
    if (hasAvx2Fma) {
        addInPlaceAvx2(a, b, n);
        return;
    }
#endif
    addInPlaceLoop(a, b, n);
}
// The double form has no vector path and always runs the plain loop.
void QLib::addInPlace(double* a, const double* b, int n) const {
    addInPlaceLoop(a, b, n);
}
void QLib::addScalarInPlace(float* x, int n, float value) const {
    addScalarInPlaceLoop(x, n, value);
}
void QLib::addScalarInPlace(double* x, int n, double value) const {
    addScalarInPlaceLoop(x, n, value);
}

void QLib::multiplyAdd(float* dst, const float* a, const float* b, const float* c, int n) const {
    multiplyAddLoop(dst, a, b, c, n);
}

void QLib::multiplyAdd(double* dst, const double* a, const double* b, const double* c, int n) const {
    multiplyAddLoop(dst, a, b, c, n);
}

void QLib::addScaledInPlace(float* dst, const float* src, int n, float gain) const {
    addScaledInPlaceLoop(dst, src, n, gain);
}

void QLib::addScaledInPlace(double* dst, const double* src, int n, double gain) const {
    addScaledInPlaceLoop(dst, src, n, gain);
}

void QLib::addScaled4InPlace(float* dst, const float* a, const float* b, const float* c, const float* d,
                             int n, float g0, float g1, float g2, float g3) const {
    addScaled4InPlaceLoop(dst, a, b, c, d, n, g0, g1, g2, g3);
}

void QLib::addScaled4InPlace(double* dst, const double* a, const double* b, const double* c, const double* d,
                             int n, double g0, double g1, double g2, double g3) const {
    addScaled4InPlaceLoop(dst, a, b, c, d, n, g0, g1, g2, g3);
}

void QLib::multiplySubtract(float* dst, const float* a, const float* b, const float* c, int n) const {
    multiplySubtractLoop(dst, a, b, c, n);
}

void QLib::multiplySubtract(double* dst, const double* a, const double* b, const double* c, int n) const {
    multiplySubtractLoop(dst, a, b, c, n);
}

void QLib::maxInPlace(float* a, const float* b, int n) const {
    maxInPlaceLoop(a, b, n);
}
void QLib::maxInPlace(double* a, const double* b, int n) const {
    maxInPlaceLoop(a, b, n);
}
float QLib::maxValue(const float* x, int n) const {
    return maxValueOf(x, n);
}
double QLib::maxValue(const double* x, int n) const {
    return maxValueOf(x, n);
}
float QLib::maxMagnitude(const float* x, int n) const {
    return maxMagnitudeOf(x, n);
}
double QLib::maxMagnitude(const double* x, int n) const {
    return maxMagnitudeOf(x, n);
}
void QLib::minInPlace(float* a, const float* b, int n) const {
    minInPlaceLoop(a, b, n);
}
void QLib::minInPlace(double* a, const double* b, int n) const {
    minInPlaceLoop(a, b, n);
}
float QLib::minValue(const float* x, int n) const {
    return minValueOf(x, n);
}
double QLib::minValue(const double* x, int n) const {
    return minValueOf(x, n);
}
float QLib::minMagnitude(const float* x, int n) const {
    return minMagnitudeOf(x, n);
}
double QLib::minMagnitude(const double* x, int n) const {
    return minMagnitudeOf(x, n);
}
float QLib::sum(const float* x, int n) const {
    return sumOf(x, n);
}
double QLib::sum(const double* x, int n) const {
    return sumOf(x, n);
}
void QLib::clipInPlace(float* x, int n, float low, float high) const {
    clipInPlaceLoop(x, n, low, high);
}
void QLib::clipInPlace(double* x, int n, double low, double high) const {
    clipInPlaceLoop(x, n, low, high);
}

void QLib::int16ToDouble(double* dst, const std::int16_t* src, int n) const {
    // Divides by 2^15, so -32768 maps to exactly -1.0 and 32767 to just under 1.0.
    constexpr double scale = 1.0 / 32768.0;
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * scale;
}

void QLib::int24ToDouble(double* dst, const std::uint8_t* src, int n) const {
    constexpr double scale = 1.0 / 8388608.0;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* sample = src + 3 * i;
        // Three bytes per sample, least significant first; bytes 0 and 1 form the low 16 bits.
        const std::int32_t low = sample[0] | (sample[1] << 8);
        // The cast to int8_t sign-extends the top byte, and multiplying by 65536 places it in bits
        // 16 and up without shifting a negative value.
        const std::int32_t high = static_cast<std::int8_t>(sample[2]) * 65536;
        // The low part is below 65536 and the high part a multiple of it, so the OR adds them:
        // bytes 00 00 80 give -8388608, exactly -1.0, and FF FF 7F give 8388607, just under 1.0.
        dst[i] = (low | high) * scale;
    }
}

void QLib::floatToDouble(double* dst, const float* src, int n) const {
    for (int i = 0; i < n; ++i)
        dst[i] = src[i];
}

void QLib::doubleToFloat(float* dst, const double* src, int n) const {
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<float>(src[i]);
}

void QLib::int32ToInt16(std::int16_t* dst, const std::int32_t* src, int n) const {
    // Keeps the low 16 bits rather than saturating: 65537 becomes 1 and 40000 becomes -25536.
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(src[i]));
}

// The same-type forms move at most channels 0 and 1, as pairChannels decides; the mixed-type forms
// below move all numChannels channels.
void QLib::deinterleave(double* const* channels, const double* interleaved, int numChannels,
                        int numFrames) const {
    deinterleaveChannels(channels, interleaved, numChannels, pairChannels(numChannels), numFrames);
}

void QLib::deinterleave(float* const* channels, const double* interleaved, int numChannels,
                        int numFrames) const {
    deinterleaveChannels(channels, interleaved, numChannels, numChannels, numFrames);
}

void QLib::deinterleave(double* const* channels, const float* interleaved, int numChannels,
                        int numFrames) const {
    deinterleaveChannels(channels, interleaved, numChannels, numChannels, numFrames);
}

void QLib::deinterleave(float* const* channels, const float* interleaved, int numChannels,
                        int numFrames) const {
    deinterleaveChannels(channels, interleaved, numChannels, pairChannels(numChannels), numFrames);
}

void QLib::deinterleaveAdd(double* const* channels, const double* interleaved, int numChannels,
                           int numFrames) const {
    deinterleaveAddAll(channels, interleaved, numChannels, numFrames);
}

void QLib::deinterleaveAdd(float* const* channels, const double* interleaved, int numChannels,
                           int numFrames) const {
    deinterleaveAddAll(channels, interleaved, numChannels, numFrames);
}

void QLib::deinterleaveAdd(double* const* channels, const float* interleaved, int numChannels,
                           int numFrames) const {
    deinterleaveAddAll(channels, interleaved, numChannels, numFrames);
}

void QLib::deinterleaveAdd(float* const* channels, const float* interleaved, int numChannels,
                           int numFrames) const {
    deinterleaveAddAll(channels, interleaved, numChannels, numFrames);
}

void QLib::deinterleaveScaled(double* const* channels, const double* interleaved, int numChannels,
                              int numFrames, double gain) const {
    deinterleaveScaledAll(channels, interleaved, numChannels, numFrames, gain);
}

void QLib::deinterleaveScaled(float* const* channels, const double* interleaved, int numChannels,
                              int numFrames, float gain) const {
    deinterleaveScaledAll(channels, interleaved, numChannels, numFrames, gain);
}

void QLib::deinterleaveScaled(double* const* channels, const float* interleaved, int numChannels,
                              int numFrames, double gain) const {
    deinterleaveScaledAll(channels, interleaved, numChannels, numFrames, gain);
}

void QLib::deinterleaveScaled(float* const* channels, const float* interleaved, int numChannels,
                              int numFrames, float gain) const {
    deinterleaveScaledAll(channels, interleaved, numChannels, numFrames, gain);
}

// As with deinterleave, the same-type interleave forms write at most the first two slots of each
// frame and leave any other slots as they were.
void QLib::interleave(double* interleaved, const double* const* channels, int numChannels,
                      int numFrames) const {
    interleaveChannels(interleaved, channels, numChannels, pairChannels(numChannels), numFrames);
}

void QLib::interleave(float* interleaved, const double* const* channels, int numChannels,
                      int numFrames) const {
    interleaveChannels(interleaved, channels, numChannels, numChannels, numFrames);
}

void QLib::interleave(double* interleaved, const float* const* channels, int numChannels,
                      int numFrames) const {
    interleaveChannels(interleaved, channels, numChannels, numChannels, numFrames);
}

void QLib::interleave(float* interleaved, const float* const* channels, int numChannels,
                      int numFrames) const {
    interleaveChannels(interleaved, channels, numChannels, pairChannels(numChannels), numFrames);
}

void QLib::interleaveAdd(double* interleaved, const double* const* channels, int numChannels,
                         int numFrames) const {
    interleaveAddAll(interleaved, channels, numChannels, numFrames);
}

void QLib::interleaveAdd(float* interleaved, const double* const* channels, int numChannels,
                         int numFrames) const {
    interleaveAddAll(interleaved, channels, numChannels, numFrames);
}

void QLib::interleaveAdd(double* interleaved, const float* const* channels, int numChannels,
                         int numFrames) const {
    interleaveAddAll(interleaved, channels, numChannels, numFrames);
}

void QLib::interleaveAdd(float* interleaved, const float* const* channels, int numChannels,
                         int numFrames) const {
    interleaveAddAll(interleaved, channels, numChannels, numFrames);
}

bool QLib::isSilent(const float* x, int n) const {
    return isSilentLoop(x, n, silenceThresholdFloat);
}
bool QLib::isSilent(const double* x, int n) const {
    return isSilentLoop(x, n, silenceThreshold);
}

// Each of the numChannels pointers must cover n samples; a loud sample anywhere makes the whole
// set not silent.
bool QLib::isSilent(const float* const* channels, int numChannels, int n) const {
    return isSilentChannels(channels, numChannels, n, silenceThresholdFloat);
}

bool QLib::isSilent(const double* const* channels, int numChannels, int n) const {
    return isSilentChannels(channels, numChannels, n, silenceThreshold);
}

// Takes the AVX2 + FMA path when the processor supports both and the scalar loop otherwise;
// results may differ in the last bits because of fused rounding.
void QLib::complexMultiplyAdd(float* re, float* im, const float* aRe, const float* aIm, const float* bRe,
                              const float* bIm, int n) const noexcept {
#if defined(HALVO_QLIB_X86)
    if (hasAvx2Fma) {
        complexMultiplyAddAvx2(re, im, aRe, aIm, bRe, bIm, n);
        return;
    }
#endif
    complexMultiplyAddLoop(re, im, aRe, aIm, bRe, bIm, n);
}

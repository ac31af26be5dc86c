#include "dsp/RealFFT.h"

#include <algorithm>
#include <fftw3.h>
#include <mutex>
#include <new>
#include <stdexcept>

namespace halvo::dsp {

namespace {

// FFTW's planner keeps process-wide tables; only execution is safe on several threads at once.
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

float* allocateFloats(int count) {
    auto* buffer = static_cast<float*>(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(count)));
    if (!buffer)
        throw std::bad_alloc();
    std::fill(buffer, buffer + count, 0.0f);
    return buffer;
}

// The plans were made on the object's own buffers (fftwf_malloc aligns them for SIMD); other
// arrays may only be handed to them when they have the same alignment.
bool usableInPlace(const float* array) { return fftwf_alignment_of(const_cast<float*>(array)) == 0; }

} // namespace

void RealFFT::BufferFree::operator()(float* buffer) const { fftwf_free(buffer); }

RealFFT::RealFFT(int size_) : size(size_) {
    if (size < 2)
        throw std::invalid_argument("FFT size must be at least 2");
    const int bins = getBinCount();
    time = Buffer(allocateFloats(size));
    real = Buffer(allocateFloats(bins));
    imag = Buffer(allocateFloats(bins));

    fftwf_iodim dimension{size, 1, 1};
    const std::lock_guard<std::mutex> lock(plannerMutex());
    // Estimated plans never measure, so making one takes microseconds and leaves the buffers alone.
    forwardPlan = fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, time.get(), real.get(), imag.get(),
                                                FFTW_ESTIMATE);
    inversePlan = fftwf_plan_guru_split_dft_c2r(1, &dimension, 0, nullptr, real.get(), imag.get(), time.get(),
                                                FFTW_ESTIMATE);
    if (!forwardPlan || !inversePlan) {
        if (forwardPlan)
            fftwf_destroy_plan(forwardPlan);
        if (inversePlan)
            fftwf_destroy_plan(inversePlan);
        throw std::bad_alloc();
    }
}

RealFFT::~RealFFT() {
    const std::lock_guard<std::mutex> lock(plannerMutex());
    fftwf_destroy_plan(forwardPlan);
    fftwf_destroy_plan(inversePlan);
}

void RealFFT::forward(const float* realIn, float* realOut, float* imagOut) {
    const int bins = getBinCount();
    // The real-to-complex transform leaves its input alone, so the caller's array may be used.
    float* in = const_cast<float*>(realIn);
    if (!usableInPlace(in)) {
        std::copy(realIn, realIn + size, time.get());
        in = time.get();
    }
    float* re = usableInPlace(realOut) ? realOut : real.get();
    float* im = usableInPlace(imagOut) ? imagOut : imag.get();
    fftwf_execute_split_dft_r2c(forwardPlan, in, re, im);
    if (re != realOut)
        std::copy(re, re + bins, realOut);
    if (im != imagOut)
        std::copy(im, im + bins, imagOut);
}

void RealFFT::inverse(const float* realIn, const float* imagIn, float* realOut) {
    const int bins = getBinCount();
    // The complex-to-real transform overwrites its input, so it always works on copies.
    std::copy(realIn, realIn + bins, real.get());
    std::copy(imagIn, imagIn + bins, imag.get());
    float* out = usableInPlace(realOut) ? realOut : time.get();
    fftwf_execute_split_dft_c2r(inversePlan, real.get(), imag.get(), out);
    if (out != realOut)
        std::copy(out, out + size, realOut);
}

} // namespace halvo::dsp

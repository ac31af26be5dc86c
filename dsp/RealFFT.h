#pragma once
// Real FFT of a fixed size N over split real and imaginary arrays of N / 2 + 1 bins (bin 0 to the
// Nyquist bin, both kept). forward is the DFT, X[k] = sum x[n] e^(-2 pi i k n / N); inverse is
// unnormalised, so forward then inverse multiplies by N. The imaginary parts of bin 0 and of the
// Nyquist bin come out as zero and are ignored by inverse.
//
// Making and destroying transforms takes one process-wide lock (the planner is not re-entrant)
// and allocates: do it off the audio thread. forward and inverse allocate nothing and take no
// lock; distinct objects may run on different threads at once, one object on one thread at a time.
// Arrays of any alignment are accepted (they must not overlap): arrays with the SIMD alignment of
// fftwf_malloc (16 bytes on x86-64) are used in place, others are copied through the object's own
// buffers.

#include <memory>

struct fftwf_plan_s;

namespace halvo::dsp {

class RealFFT {
public:
    // size: the number of time samples, at least 2. Throws std::invalid_argument for smaller
    // sizes and std::bad_alloc when memory runs out. May block on the planner lock.
    explicit RealFFT(int size);
    // May block on the planner lock.
    ~RealFFT();

    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int getSize() const { return size; }
    int getBinCount() const { return size / 2 + 1; }

    // realIn: size samples (not changed); realOut and imagOut: getBinCount() values each.
    void forward(const float* realIn, float* realOut, float* imagOut);
    // realIn and imagIn: getBinCount() values each (not changed); realOut: size samples.
    void inverse(const float* realIn, const float* imagIn, float* realOut);

private:
    struct BufferFree {
        void operator()(float* buffer) const;
    };
    using Buffer = std::unique_ptr<float[], BufferFree>;

    int size;
    Buffer time;
    Buffer real;
    Buffer imag;
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;
};

} // namespace halvo::dsp

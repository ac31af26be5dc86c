#pragma once
// Real FFT of a fixed size N over split real and imaginary arrays of N / 2 + 1 bins (bin 0 to the
// Nyquist bin, both kept). forward is the DFT, X[k] = sum x[n] e^(-2 pi i k n / N); inverse is
// unnormalised, so forward then inverse multiplies by N. The imaginary parts of bin 0 and of the
// Nyquist bin come out as zero and are ignored by inverse.
//
// Plans are measured (FFTW_MEASURE, at most 5 ms a plan) once per size per process, on scratch
// buffers, and kept until the module's exit and the last object that uses them are both gone; every
// object of that size shares them. So the
// first object of a size takes a while (about 0.1 s for all the sizes of one chain); later ones
// only allocate. Making and destroying objects takes a process-wide lock and allocates: do it off
// the audio thread. forward and inverse allocate nothing, take no lock and never plan; distinct
// objects may run on different threads at once, one object on one thread at a time. Arrays of any
// alignment are accepted; they must not overlap.

#include <memory>

struct fftwf_plan_s;

namespace halvo::dsp {

class RealFFT {
  public:
    // size: the number of time samples, at least 2. Throws std::invalid_argument for smaller
    // sizes and std::bad_alloc when memory runs out. May block on the planner lock and, for a size
    // not planned before in this process, measures plans.
    explicit RealFFT(int size);
    ~RealFFT();

    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int getSize() const { return size; }
    int getBinCount() const { return size / 2 + 1; }

    // realIn: size samples (not changed); realOut and imagOut: getBinCount() values each.
    void forward(const float* realIn, float* realOut, float* imagOut) noexcept;
    // realIn and imagIn: getBinCount() values each (not changed); realOut: size samples.
    void inverse(const float* realIn, const float* imagIn, float* realOut) noexcept;

    // Sizes planned since the first object, or since the module's last exit (each plan covers both
    // directions of one size).
    static int getPlannedSizeCount();

  private:
    struct BufferFree {
        void operator()(float* buffer) const;
    };
    using Buffer = std::unique_ptr<float[], BufferFree>;

    int size;
    Buffer time;
    // Interleaved complex bins: FFTW's split-array real transforms run at about half the speed of
    // its interleaved ones, and converting between the layouts costs one pass over the bins.
    Buffer bins;
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;
    // A share of the process's plans, so that they outlive this object.
    std::shared_ptr<void> planOwner;
};

} // namespace halvo::dsp

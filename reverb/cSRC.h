#pragma once
// The polyphase FIR converter behind resampleImpulse: from 44,100 Hz to one output rate, with a
// table of filter phases (64 taps per phase from the prototype low-pass converting up; converting
// down, a Kaiser-windowed sinc of its own whose stop band begins at the output's Nyquist
// frequency, up to 320 output samples long: at 22.05 kHz and above 11.4 kHz it passes up to 0.96
// of Nyquist and holds what would fold back 100 dB down, where a shorter kernel that fits 1024
// taps would let the top of the 8 kHz octave go). Each phase is scaled to sum to 1, so that both
// directions pass DC at unity gain.
// One converter per impulse; its table may be shared by every converter of the same rate pair.

#include "dsp/SampleAllocator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace halvo::tarrow::audioprocessor {

class cSRC {
  public:
    static constexpr int inputRate = 44100;
    static constexpr int upTapsPerPhase = 64;
    // The history holds 1024 samples, so no down-conversion phase may be longer.
    static constexpr int maxTapsPerPhase = 1024;
    // The lowest output rate whose shortest kernel (67 output samples) the history holds.
    static constexpr int lowestDownRate = 2902;
    // Down-conversion kernels, in output samples: the longest, shortened where its phases would
    // not fit the history or the table would exceed maxDownTableFloats (16 MB; rates that reduce
    // badly against 44,100 Hz have up to one phase per output of a second).
    static constexpr double longestDownKernel = 320.0;
    static constexpr double downAttenuationDb = 100.0;
    static constexpr std::int64_t maxDownTableFloats = std::int64_t{1} << 22;

    // The phases of one period of the rate pair, in output order, back to back. Immutable once
    // designed.
    struct PhaseTable {
        int outRate = 0;
        std::uint32_t tapsPerPhase = 0;
        int length = 0;                // floats in use
        double kernelLength = 0.0;     // converting down: the kernel's length in output samples
        halvo::dsp::SampleVector taps; // length + 2 floats
    };

    // Throws std::invalid_argument when outRate is not above 44100 (up) or below it and from
    // lowestDownRate on (down), or when the table would not fit its bound.
    // Both give up, answering null, once `cancelled` is set (checked every few thousand phases).
    static std::shared_ptr<const PhaseTable> designUpFilter(int outRate,
                                                            const std::atomic<bool>* cancelled = nullptr);
    static std::shared_ptr<const PhaseTable> designDownFilter(int outRate,
                                                              const std::atomic<bool>* cancelled = nullptr);

    // The down-conversion kernel's length in output samples at outRate: an even whole number, so
    // that its middle, the converter's delay, falls on an output.
    static double downKernelLength(int outRate);

    // Converting up the converter delays by upDelay input samples less one output.
    static constexpr double upDelay = 32.0;
    // The converter's delay in whole outputs: output m + leadingOutputs stands for the input at
    // m outputs' time, exactly converting down and within half an output converting up.
    static int leadingOutputs(const PhaseTable& table);

    // The prototype at a fractional index, cubic Lagrange through the four nearest points.
    static double interpolateKernel(double x);

    // The table must have been designed for outRate.
    cSRC(int outRate, std::shared_ptr<const PhaseTable> table);
    virtual ~cSRC();

    cSRC(const cSRC&) = delete;
    cSRC& operator=(const cSRC&) = delete;

    // Both keep the history, accumulator and kernel position between calls; 1 when the input ran
    // out, 0 when the output was full.
    int processUp(const float* input, float* output, int inputCount, int outputCount);
    int processDown(const float* input, float* output, int inputCount, int outputCount);

    std::uint32_t getInputConsumed() const { return inputConsumed; }
    std::uint32_t getOutputProduced() const { return outputProduced; }

  private:
    void push(float sample);

    float history[2 * maxTapsPerPhase] = {};
    int writePosition = 0;
    std::int32_t accumulator = 0;
    std::uint32_t tapsPerPhase;
    int kernelPosition = 0;
    int kernelEnd;
    std::int32_t tableLength;
    std::shared_ptr<const PhaseTable> table;
    std::uint32_t inputConsumed = 0;
    std::uint32_t outputProduced = 0;
    std::int32_t inRate = inputRate;
    std::int32_t outRate;
};

} // namespace halvo::tarrow::audioprocessor

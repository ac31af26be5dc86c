#pragma once
// The polyphase FIR converter behind resampleImpulse: from 44,100 Hz to one output rate, with a
// table of filter phases made from the prototype low-pass (64 taps per phase converting up; a
// stretched prototype converting down, its cut-off at 0.95 of the output Nyquist frequency, each
// phase scaled to sum to 1 so that both directions pass DC at unity gain).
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

    // The phases of one period of the rate pair, in output order, back to back. Immutable once
    // designed.
    struct PhaseTable {
        int outRate = 0;
        std::uint32_t tapsPerPhase = 0;
        int length = 0;          // floats in use
        halvo::dsp::SampleVector taps; // length + 2 floats
    };

    // Throws std::invalid_argument when outRate is not above 44100 (up) or below it (down), when
    // a down-conversion phase would need more taps than the history holds (output rates below
    // about 2,902 Hz), or when the table would not fit its 32-bit length.
    // Both give up, answering null, once `cancelled` is set (checked every few thousand phases).
    static std::shared_ptr<const PhaseTable> designUpFilter(int outRate,
                                                            const std::atomic<bool>* cancelled = nullptr);
    static std::shared_ptr<const PhaseTable> designDownFilter(int outRate,
                                                              const std::atomic<bool>* cancelled = nullptr);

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
    float scale;
    double step;
    double ratio;
    double k;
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

#pragma once
// The CPU back end of the convolution facade: drives the partitioned FFT engine with blocks of
// the first partition F. One thread at a time may be inside (the owner-thread guard); setImpulses
// waits, yielding, for the engine's workers to stop and to run again.

#include "common/utils/halvo_debug.h"
#include "dsp/IConvolver.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace halvo::dsp {

class AudioThreadScheduling;
class ConvolutionEngine;

class CPUConvolver : public IConvolver {
  public:
    // blockShift: the engine block is F shifted left by this (0 or 1); only the facade sets it.
    // audioThread, when given (it must outlive the back end): the audio thread whose scheduling the
    // workers follow; without it they follow the thread that starts them. hostBlock, when known:
    // the host's largest block, which bounds the jobs the audio thread runs itself.
    explicit CPUConvolver(std::uint8_t blockShift = 0, const AudioThreadScheduling* audioThread = nullptr,
                          int hostBlock = 0);
    ~CPUConvolver() override;

    CPUConvolver(const CPUConvolver&) = delete;
    CPUConvolver& operator=(const CPUConvolver&) = delete;

    // 5 for a channel count outside 1 to 64, 1 for a partition size outside 1 to 8192,
    // kConvolverOutOfMemory when the engine could not be made.
    int init(int numInputs, int numOutputs, int partitionSize) override;
    // 1 when the engine refuses the impulses, kConvolverOutOfMemory when it found no memory for
    // them; pairs whose pointer is null keep what they held.
    int setImpulses(float*** impulses, int length) override;
    // Only (-1, -1) is accepted: single pairs cannot be reset. A running engine keeps its workers
    // (the audio thread resets when the plug-in's bypass switches on); otherwise it waits, yielding,
    // for them to stop and to run again.
    int reset(int input, int output) noexcept override;
    // numSamples must be F. Writes silence when there is no impulse or the engine does not run.
    int process(float** inputs, float** outputs, int numSamples) noexcept override;

    bool isReady() const { return ready; }
    // The engine, for inspection; null before the first init.
    const ConvolutionEngine* getEngine() const { return engine.get(); }

  private:
    void waitUntilStopped() noexcept;
    void waitUntilStarted() noexcept;

    std::atomic<utils::ThreadId> _selfId{0};
    std::atomic<std::int32_t> entryCount{0};
    std::unique_ptr<ConvolutionEngine> engine;
    const AudioThreadScheduling* audioThread = nullptr;
    int numInputs = 0;
    int numOutputs = 0;
    int impulseLength = 0;
    int partitionSize = 0;
    int hostBlock = 0;
    bool ready = false;
    std::uint8_t blockShift = 0;
};

} // namespace halvo::dsp

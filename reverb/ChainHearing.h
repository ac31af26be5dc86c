#pragma once
// Which of the engine's kept input (InputHistory) a chain has heard, and playing it the rest: the
// only writer of what a chain has heard. A chain has heard one pass of the history, the input since
// a clear, up to a position. A clear ends the pass for every chain made before it, however far it
// heard: one primed on a loader while the engine was cleared, or one that waited to be taken, heard
// input that is no longer the engine's, and starts that pass again from silence at its next turn.
//
// The kept input is played through a chain in pieces of at most a block, in two places: a loader
// primes a new chain with the recent input before it hands it over, and the audio thread plays it
// what came meanwhile, a bounded amount per block. A chain further behind than the history reaches
// starts from silence: it comes in cold, which is what its warm start is there to prevent.

#include "dsp/SampleAllocator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace halvo::tarrow::audioprocessor {

class BuildObserver;
class InputHistory;
class PositionProcessorChain;

class ChainHearing {
  public:
    // Scratch for pieces of up to blockSize samples of every channel of the history and of
    // numOutputs outputs. Allocates.
    ChainHearing(std::shared_ptr<const InputHistory> history, int numOutputs, int blockSize);

    // The chain starts from silence: cleared, and everything written so far counts as heard. The
    // thread that holds the chain: the audio thread, or the loader before it hands the chain over.
    void startFromSilence(PositionProcessorChain& chain) const noexcept;

    // Audio thread, before the chain plays a block of live input (the block the history keeps
    // next): a chain of an earlier pass first starts this one from silence.
    void hearLive(PositionProcessorChain& chain, int numSamples) const noexcept;

    // Audio thread: plays the chain the kept input it has not heard, at most budget samples; true
    // once it has heard everything written. A chain of an earlier pass hears this one from its
    // start; one further behind than the history reaches starts from silence.
    bool catchUp(PositionProcessorChain& chain, int budget) noexcept;

    // Loader, on a finished chain that no one plays yet: plays it the recent input it needs to
    // sound as if it had been playing all along (its response length and a margin), and catches up
    // with the audio thread until at most a block is left. A history the writer laps under the
    // reader (a loader far behind real time) is read again from later on; a chain that cannot be
    // primed starts from silence. Stops early once cancelled (the chain is then not to be used).
    void prime(PositionProcessorChain& chain, double sampleRate, const std::atomic<bool>& cancelled,
               BuildObserver* observer);

  private:
    // The chain hears this pass from its start, which is silence to it.
    void startThisPass(PositionProcessorChain& chain) const noexcept;
    // Plays the kept input [from, from + numSamples) through the chain; false when the writer
    // lapped the reader (the chain then heard a torn copy).
    bool play(PositionProcessorChain& chain, std::uint64_t from, int numSamples) noexcept;

    std::shared_ptr<const InputHistory> history;
    int block;
    std::vector<halvo::dsp::SampleVector> inputs;
    std::vector<halvo::dsp::SampleVector> outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
};

} // namespace halvo::tarrow::audioprocessor

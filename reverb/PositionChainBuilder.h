#pragma once
// Turns one description into a ready chain on a loader thread: the microphone impulses of every
// channel fetched and trimmed, resampled to the working rate, mixed per output speaker, reshaped
// for the reverb time, loaded into a convolver, measured with noise for the wet level, and the
// chain's filters, delay lines and smoothers made. Gives up at its checkpoints once cancelled.

#include "dsp/SampleAllocator.h"
#include "reverb/ChainLiveValues.h"
#include "reverb/ConfigData.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/QPackData.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace halvo::dsp {
class AudioThreadScheduling;
}

namespace halvo::tarrow::audioprocessor {

class PositionProcessorChain;
class ResamplerTableCache;

// What the build callable carries: the engine's configuration, the pack and the engine's live
// values, which the chain reads on the audio thread.
struct PositionChainContext {
    ConfigData config;
    std::uint32_t blockSize = 0; // the largest block the chain is run with
    std::shared_ptr<const data::QPackData> pack;
    const ChainLiveValues* live = nullptr;
    // The engine's audio thread, whose scheduling the convolver's workers follow.
    std::shared_ptr<const dsp::AudioThreadScheduling> audioThread;
    // Called with the checkpoint's number (from 0) just before each cancellation test; for tests.
    std::function<void(int)> onCheckpoint;
    // Called on the fetching thread with a microphone's index as its fetch begins; for tests
    // that need to know (or steer) which of the two fetching threads meets which microphone.
    std::function<void(std::size_t)> onFetch;
};

// None when cancelled; throws the pack's, the decoder's and the matrix's errors.
PositionProcessorChain* buildPositionChain(const PositionChainContext& context,
                                           const PositionProcessorDTO& dto,
                                           const std::atomic<bool>& cancelled);

// The entry's impulse at targetRate (44100 exactly: as decoded); empty when the pack has none.
halvo::dsp::SampleVector fetchImpulse(double targetRate, const data::QPackData& pack,
                                      const data::QPackData::IndexEntry& entry, double startOverride,
                                      bool hasOverride, ResamplerTableCache& tables);

// n uniform values in [0, 1) from a fresh MT19937 at its default seed: the same on every call.
std::vector<float> makeNoise(int n);

} // namespace halvo::tarrow::audioprocessor

#pragma once
// The reverb's own parameters 0 to 109 and the block of plain values the audio code reads.
// Registration order (= index = host id): per speaker b the pair "solo"+S (2b) and "output"+S
// (2b+1), then the mix parameters. The value block keeps its own order: per speaker the output
// gain (2b) and the solo (2b+1), then dryBalance ... reverbTime. The equaliser follows at 110
// (EQParameterWrapper) and the framework's "bypass" at 136.

#include "toolkit_multiwindow/SpeakerLayout.h"

#include <array>
#include <cstdint>

class AudioPluginBase;

namespace halvo::tarrow {

class PluginParameters {
  public:
    // Parameter indices.
    static constexpr int kSolo0 = 0;
    static constexpr int kOutput0 = 1;
    static constexpr int kDryWet = 102;
    static constexpr int kDryBalance = 103;
    static constexpr int kSourceCenter = 104;
    static constexpr int kSourceWidth = 105;
    static constexpr int kHighShelf = 106;
    static constexpr int kLowShelf = 107;
    static constexpr int kWidth = 108;
    static constexpr int kReverbTime = 109;
    static constexpr int kEqEnabled = 110;
    static constexpr int kBypass = 136;
    static constexpr int kCount = 137;

    static constexpr int soloIndex(int speakerIndex) { return 2 * speakerIndex; }
    static constexpr int outputIndex(int speakerIndex) { return 2 * speakerIndex + 1; }

    // The equaliser's band parameters follow "eqEnabled", five per band in this order (the order
    // EQParameterWrapper registers them in).
    static constexpr int kEqParametersPerBand = 5;
    enum EqBandField : int { kEqBandOn = 1, kEqBandType, kEqBandFrequency, kEqBandGain, kEqBandQ };
    static constexpr int eqBandIndex(int band, EqBandField field) {
        return kEqEnabled + kEqParametersPerBand * band + field;
    }

    // Value block slots.
    static constexpr int kBlockSize = 110;
    static constexpr int kBlockDryBalance = 102;
    static constexpr int kBlockSourceCenter = 103;
    static constexpr int kBlockSourceWidth = 104;
    static constexpr int kBlockDryWet = 105;
    static constexpr int kBlockHighShelf = 106;
    static constexpr int kBlockLowShelf = 107;
    static constexpr int kBlockWidth = 108;
    static constexpr int kBlockReverbTime = 109;

    static constexpr int blockOutput(int speakerIndex) { return 2 * speakerIndex; }
    static constexpr int blockSolo(int speakerIndex) { return 2 * speakerIndex + 1; }

    using ValueBlock = std::array<float, kBlockSize>;

    // The construction values of the block.
    static ValueBlock defaultBlock();

    // Registers parameters 0 to 109 with `plugin`, each bound to its slot of `block`.
    static void registerParameters(AudioPluginBase& plugin, ValueBlock& block);
};

} // namespace halvo::tarrow

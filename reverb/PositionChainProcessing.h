#pragma once
// One host block through one chain, on the audio thread: convolution of Left and Right into every
// output, shelves, normalisation, wet gain, output delay and equaliser on the wet signal, then the
// dry signal delayed by the convolution's latency. Allocates, locks and throws nothing.

namespace halvo::tarrow::audioprocessor {

class PositionProcessorChain;

// inputs: one buffer per set bit of the chain's input mask; outputs: one per output channel, each
// numSamples long (a block longer than the chain's block size runs in pieces). Overwrites the
// outputs and returns numSamples; 0 or fewer samples touch nothing and return 0. An input mask
// without Left or Right gives silent outputs. Given dryOutputs (one per output channel, as long),
// the dry signal is added to them instead, and the outputs hold the wet signal alone: every chain
// of an engine plays the same dry signal, which a crossfade between two chains must not touch.
int processPositionChain(PositionProcessorChain& chain, float** inputs, float** outputs, int numSamples,
                         float** dryOutputs = nullptr) noexcept;

// The shelves' q for a linear shelf gain: 0.64 at 0 dB rising to 1.5 at 9 dB of boost or cut.
float shelfQ(float gain) noexcept;

} // namespace halvo::tarrow::audioprocessor

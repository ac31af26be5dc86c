#pragma once
// Builders of new listening positions: an entry with its stereo and mono variants, each with its
// channel strips and every default set. The nodes are new, so nobody listens while they are
// filled. Main thread only.

#include "value/ValueTree.h"

#include <cstdint>

namespace halvo::tarrow::model {

// Default band frequency 40 + 400 x band Hz, computed in single precision as stored.
double defaultEqBandFrequency(std::uint32_t band) noexcept;
// The single-precision 0.64 widened, as stored.
inline constexpr double kDefaultEqBandQ = static_cast<double>(0.64f);
inline constexpr double kDefaultGain = 1.0;

// A new "inputConfigImpulse" entry: child 0 built for Left and Right, child 1 for mono.
ValueTree buildPositionEntry();

// Fills a new "position" node: strips "Left" and "Right" for input configuration 3, else one
// strip "Mono"; then gain, equaliser bands, dry solo and dry gains.
void buildChannelStrips(ValueTree position, std::uint64_t inputConfiguration);

// Fills a new strip: zero 9 x 51 gain and delay matrices, angle 0, 51 solo flags off. No
// "positionIndex": a strip without it is not yet placed.
void buildChannelStrip(ValueTree channel);

} // namespace halvo::tarrow::model

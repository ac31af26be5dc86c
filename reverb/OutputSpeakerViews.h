#pragma once
// A position seen through the plug-in's speaker layouts. The tree stores a column for every
// speaker bit 0 to 50; the editor sees only the output speakers in use, column j being the j-th
// set bit of the output mask, and the input channels as the set bits of the input mask. The
// position view models and the exchange record build on these. Main thread only.
//
// Stored data comes from state chunks and presets, so the stored shapes are not trusted: a row or
// cell the stored matrix or vector lacks reads as 0 and is never written. The setters never
// change a stored shape.

#include "value/ValueTree.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo::tarrow::model {

using FloatMatrix = std::vector<std::vector<float>>;

// Bit number of the ordinal-th set bit of `mask`, counting from bit 0; none when that bit is not
// below bit 51 (a speaker outside the model).
std::optional<std::uint32_t> nthSpeakerIndex(std::uint64_t mask, std::uint32_t ordinal) noexcept;

// The one-bit mask of the ordinal-th input channel. Throws std::runtime_error("Channel not part
// of configuration!") when the mask has no such bit among bits 0 to 50.
std::uint64_t inputChannelBit(std::uint64_t inputMask, std::uint32_t ordinal);

// `numMicrophones` rows by (set bits of outputMask) columns of the stored matrix `key` of the
// strip for `speakerBit`, narrowed to float. A missing strip or matrix fails as getMatrix does.
FloatMatrix getReducedMatrix(const ValueTree& position, const std::string& key, std::uint64_t speakerBit,
                             std::uint64_t outputMask, std::size_t numMicrophones);

// Writes cell [r][j] of `matrix`, widened, into column (j-th set bit of outputMask) of stored row
// r, then writes the whole matrix back; every other stored cell stays.
void mergeReducedMatrix(ValueTree position, const std::string& key, const FloatMatrix& matrix,
                        std::uint64_t speakerBit, std::uint64_t outputMask);

// "inputGainVector" at each output speaker, in bit order; a missing vector fails.
std::vector<double> getDryGainVector(const ValueTree& position, std::uint64_t outputMask);
// Element j into "inputGainVector" at the j-th output speaker; the rest stays.
void setDryGainVector(ValueTree position, const std::vector<double>& gains, std::uint64_t outputMask);

} // namespace halvo::tarrow::model

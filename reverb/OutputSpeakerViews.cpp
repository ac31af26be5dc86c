/*
 * Maps between a position's stored full-width speaker matrices and gain vector and the narrowed
 * views the editor uses, where column j is the j-th set bit of the output mask. Every getter and
 * setter resolves each column through nthSpeakerIndex and checks it against the stored size, so
 * short stored rows or vectors are skipped. The getters build zero-filled results of the view's
 * shape. The setters read the stored data, overwrite only the mapped cells and write the whole
 * thing back.
 */
#include "reverb/OutputSpeakerViews.h"

#include "reverb/PositionAccessors.h"
#include "reverb/StateSchema.h"

#include <bit>
#include <stdexcept>

namespace halvo::tarrow::model {

namespace {

// Counts every set bit, including bits at 51 and above, which nthSpeakerIndex maps to nothing;
// their columns stay 0.
std::size_t countColumns(std::uint64_t outputMask) noexcept {
    return static_cast<std::size_t>(std::popcount(outputMask));
}

} // namespace

std::optional<std::uint32_t> nthSpeakerIndex(std::uint64_t mask, std::uint32_t ordinal) noexcept {
    std::uint32_t seen = 0;
    // Scans in ascending bit order. Example: mask 0b1011 with ordinal 2 skips bits 0 and 1 and
    // returns 3.
    for (std::uint32_t bit = 0; bit < kNumSpeakerColumns; ++bit) {
        if ((mask >> bit & 1u) == 0)
            continue;
        if (seen == ordinal)
            return bit;
        ++seen;
    }
    return std::nullopt;
}

std::uint64_t inputChannelBit(std::uint64_t inputMask, std::uint32_t ordinal) {
    const auto index = nthSpeakerIndex(inputMask, ordinal);
    if (!index)
        throw std::runtime_error("Channel not part of configuration!");
    return std::uint64_t{1} << *index;
}

FloatMatrix getReducedMatrix(const ValueTree& position, const std::string& key, std::uint64_t speakerBit,
                             std::uint64_t outputMask, std::size_t numMicrophones) {
    const Matrix stored = getMatrix(getChannel(position, speakerBit), key);
    const std::size_t columns = countColumns(outputMask);
    // Rows beyond the stored matrix stay zero, as do columns whose speaker lies past the end of a
    // stored row.
    FloatMatrix reduced(numMicrophones, std::vector<float>(columns, 0.0f));
    for (std::size_t r = 0; r < numMicrophones && r < stored.size(); ++r) {
        for (std::size_t j = 0; j < columns; ++j) {
            const auto index = nthSpeakerIndex(outputMask, static_cast<std::uint32_t>(j));
            if (index && *index < stored[r].size())
                reduced[r][j] = static_cast<float>(stored[r][*index]);
        }
    }
    return reduced;
}

void mergeReducedMatrix(ValueTree position, const std::string& key, const FloatMatrix& matrix,
                        std::uint64_t speakerBit, std::uint64_t outputMask) {
    const ValueTree channel = getChannel(position, speakerBit);
    Matrix stored = getMatrix(channel, key);
    // Input rows beyond the stored matrix are dropped, and each row's length follows the input
    // matrix rather than the mask.
    for (std::size_t r = 0; r < matrix.size() && r < stored.size(); ++r) {
        for (std::size_t j = 0; j < matrix[r].size(); ++j) {
            const auto index = nthSpeakerIndex(outputMask, static_cast<std::uint32_t>(j));
            if (index && *index < stored[r].size())
                stored[r][*index] = static_cast<double>(matrix[r][j]);
        }
    }
    setMatrix(channel, key, stored);
}

std::vector<double> getDryGainVector(const ValueTree& position, std::uint64_t outputMask) {
    const std::vector<double> stored = getInputGainVector(position);
    std::vector<double> gains(countColumns(outputMask), 0.0);
    for (std::size_t j = 0; j < gains.size(); ++j) {
        const auto index = nthSpeakerIndex(outputMask, static_cast<std::uint32_t>(j));
        if (index && *index < stored.size())
            gains[j] = stored[*index];
    }
    return gains;
}

void setDryGainVector(ValueTree position, const std::vector<double>& gains, std::uint64_t outputMask) {
    // Starts from the stored vector, so speakers outside the mask keep their gains when it is
    // written back.
    std::vector<double> stored = getInputGainVector(position);
    for (std::size_t j = 0; j < gains.size(); ++j) {
        const auto index = nthSpeakerIndex(outputMask, static_cast<std::uint32_t>(j));
        if (index && *index < stored.size())
            stored[*index] = gains[j];
    }
    setInputGainVector(position, stored);
}

} // namespace halvo::tarrow::model

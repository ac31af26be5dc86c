#pragma once
// Fetching one microphone impulse from the data pack: the entry's FLAC stream decoded to mono,
// cut at its onset, faded in over 0.2 ms and scaled by the entry's gain. Runs on loader threads
// (it allocates); the onset of every entry is found once per pack object and cached there.

#include "dsp/SampleAllocator.h"
#include "reverb/QPackData.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace halvo::tarrow::data {

// The entry's impulse; none when its stream area lies outside the pack, its gain is not finite or
// above 1000 in magnitude, or it decodes to no samples. With useOverride the impulse starts at startOverride
// (a sample index of the stream) instead of the searched onset; an override at or beyond the end gives
// silence of the decoded length. Throws std::runtime_error for a key window outside the random block and for
// the FLAC failures of readFlacMetadata.
std::optional<halvo::dsp::SampleVector> decodeImpulse(const QPackData& pack,
                                                      const QPackData::IndexEntry& entry,
                                                      std::uint64_t startOverride, bool useOverride);

// The first sample whose magnitude exceeds 0.01 (0 when none does), cached per entry of the pack:
// a second call for the same entry returns the cached onset.
std::uint64_t findImpulseStart(const QPackData& pack, const QPackData::IndexEntry& entry,
                               std::span<const float> samples);

// A start override in samples as the caller computed it (seconds x 44100, truncated) made into a
// sample index: negative or NaN starts at 0, anything beyond the 64-bit range at the largest
// index (which lies beyond every stream, so the impulse is silent).
std::uint64_t startOverrideToSamples(double samples);

} // namespace halvo::tarrow::data

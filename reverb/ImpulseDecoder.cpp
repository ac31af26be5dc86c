#include "reverb/ImpulseDecoder.h"

#include "reverb/FlacDecoder.h"
#include "reverb/QPackFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace halvo::tarrow::data {

namespace {

constexpr float kOnsetThreshold = 0.01f;
constexpr float kFadeSeconds = 0.0002f;
// 10^1.5: the level the impulses were stored below.
constexpr float kStoredLevelGain = 31.622776f;
// Decoded samples lie within +-1 and are scaled by the gain times 10^1.5; a gain up to 1000 keeps
// them within +-31,623, far inside float range, while a real entry's gain is near 1. Anything
// beyond (or NaN, or infinite) is a corrupt entry.
constexpr float kLargestEntryGain = 1000.0f;

// The stream area of an entry within the pack, or false when it does not lie inside.
bool locateStreamArea(const QPackData& pack, const QPackData::IndexEntry& entry, std::uint64_t& start,
                      std::uint64_t& area) {
    const std::uint64_t packSize = pack.getSize();
    const std::uint64_t offset = entry.offset;
    const std::uint64_t streamSize = entry.size;
    // Every step is checked before it could wrap: offsets and sizes are untrusted.
    if (offset > packSize || packSize - offset < qpack::streamPrefixSize)
        return false;
    start = offset + qpack::streamPrefixSize;
    if (streamSize >= packSize)
        return false;
    area = qpack::streamAreaSize(streamSize);
    return area <= packSize - start;
}

} // namespace

std::optional<halvo::dsp::SampleVector> decodeImpulse(const QPackData& pack,
                                                      const QPackData::IndexEntry& entry,
                                                      std::uint64_t startOverride, bool useOverride) {
    // Negative gains are legal: they invert the microphone's polarity.
    if (!(std::fabs(entry.gain) <= kLargestEntryGain))
        return std::nullopt;
    std::uint64_t start = 0, area = 0;
    if (!locateStreamArea(pack, entry, start, area))
        return std::nullopt;
    if (qpack::keyWindowStart(entry.offset) + qpack::keyWindowSize > qpack::randomBlockSize)
        throw std::runtime_error("Invalid key start position");
    // The stream is read where it lies; the area holds it whole (it is at least one byte longer).
    const std::span<const std::uint8_t> stream(pack.getData() + start, static_cast<std::size_t>(entry.size));

    FlacDecoderContext context;
    readFlacMetadata(context, stream);
    halvo::dsp::SampleVector samples;
    decodeFlacStream(samples, context);
    if (samples.empty())
        return std::nullopt;

    const std::uint64_t onset = useOverride ? startOverride : findImpulseStart(pack, entry, samples);
    const auto fadeLength = static_cast<std::uint64_t>(static_cast<float>(context.sampleRate) * kFadeSeconds);
    if (onset < samples.size()) {
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(onset));
        // The fade shapes the onset only; the entry's gain is applied once, below.
        const std::uint64_t faded = std::min<std::uint64_t>(fadeLength, samples.size());
        for (std::uint64_t k = 0; k < faded; ++k)
            samples[k] *= static_cast<float>(k) / static_cast<float>(fadeLength);
    } else {
        std::fill(samples.begin(), samples.end(), 0.0f);
    }

    const float gain = entry.gain * kStoredLevelGain;
    for (float& sample : samples)
        sample *= gain;
    return samples;
}

std::uint64_t findImpulseStart(const QPackData& pack, const QPackData::IndexEntry& entry,
                               std::span<const float> samples) {
    {
        std::shared_lock lock(pack.onsetMutex);
        const auto cached = pack.onsetCache.find(&entry);
        if (cached != pack.onsetCache.end())
            return cached->second;
    }
    const auto loud = std::find_if(samples.begin(), samples.end(),
                                   [](float sample) { return std::fabs(sample) > kOnsetThreshold; });
    const std::uint64_t onset =
        loud != samples.end() ? static_cast<std::uint64_t>(loud - samples.begin()) : 0;
    std::unique_lock lock(pack.onsetMutex);
    pack.onsetCache.insert_or_assign(&entry, onset);
    return onset;
}

std::uint64_t startOverrideToSamples(double samples) {
    if (!(samples > 0.0))
        return 0;
    // 2^64 as a double; everything at or above it is past any stream.
    constexpr double limit = 18446744073709551616.0;
    if (samples >= limit)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(samples);
}

} // namespace halvo::tarrow::data

#pragma once
// Small data packs for the reader and decoder tests, written in memory with the same writer the
// hall generator uses, and the byte patches that turn them into malformed ones.

#include "reverb/QPackData.h"
#include "reverb/QPackFormat.h"
#include "tools/packwriter/FlacStreamEncoder.h"
#include "tools/packwriter/QPackWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvo::test {

inline const std::vector<std::string>& microphoneOrder() {
    static const std::vector<std::string> names{"L", "C", "R", "SL", "SR", "WA", "WB", "MLL", "MLR"};
    return names;
}

inline std::vector<std::uint8_t> flacOf(const std::vector<std::int32_t>& samples, unsigned bitsPerSample = 16,
                                        unsigned sampleRate = 44100) {
    return tools::encodeFlacStream({samples}, {sampleRate, bitsPerSample, 5});
}

// A short impulse: `lead` zeros, then a decaying ramp that starts at `peak` (16-bit units).
inline std::vector<std::int32_t> clickSamples(int lead, int length, std::int32_t peak) {
    std::vector<std::int32_t> samples(static_cast<std::size_t>(lead + length), 0);
    for (int i = 0; i < length; ++i)
        samples[static_cast<std::size_t>(lead + i)] = peak - peak * i / length;
    return samples;
}

inline tools::QPackWriter::Entry packEntry(const std::string& name, int position, int angle,
                                           std::vector<std::uint8_t> stream, float gain = 1.0f,
                                           std::uint32_t kind = 1) {
    return {name, kind, position, angle, gain, std::move(stream)};
}

// Nine microphones at each position 0 .. positions - 1, angle 0; microphone m's click of
// clickLength samples starts after 10 + 3 m zeros.
inline tools::QPackWriter completeWriter(int positions = 1, int clickLength = 200) {
    tools::QPackWriter writer(7);
    for (int p = 0; p < positions; ++p)
        for (int m = 0; m < 9; ++m)
            writer.add(packEntry(microphoneOrder()[m], p, 0,
                                 flacOf(clickSamples(10 + 3 * m, clickLength, 20000)), 0.5f));
    return writer;
}

inline void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void putU64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
    putU32(bytes, at, static_cast<std::uint32_t>(value));
    putU32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// The pack's bytes together with the reader over them (the reader does not copy the bytes). The
// bytes live as long as the reader: a released engine's build may still read them on the loader.
struct LoadedPack {
    explicit LoadedPack(std::vector<std::uint8_t> packBytes)
        : owned(std::make_shared<const Owned>(std::move(packBytes))), pack(owned, &owned->reader) {}
    LoadedPack(const LoadedPack&) = delete;
    LoadedPack& operator=(const LoadedPack&) = delete;
    const std::vector<std::uint8_t>& bytes() const { return owned->bytes; }

  private:
    struct Owned {
        explicit Owned(std::vector<std::uint8_t> packBytes)
            : bytes(std::move(packBytes)), reader(bytes.data(), bytes.size()) {}
        std::vector<std::uint8_t> bytes;
        tarrow::data::QPackData reader;
    };
    std::shared_ptr<const Owned> owned;

  public:
    std::shared_ptr<const tarrow::data::QPackData> pack;
};

} // namespace halvo::test

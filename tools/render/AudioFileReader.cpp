#include "tools/render/AudioFileReader.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace halvo::tools {

namespace {

// Chunks are walked at most this far into a file; a header that hides its format further is left
// to the decoder.
constexpr int kMaxChunks = 256;

std::uint32_t readLittle(const unsigned char* bytes, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

std::uint32_t readBig(const unsigned char* bytes, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// What a WAV ("fmt ", "data") or AIFF ("COMM", "SSND") header declares; nothing for other files.
struct DeclaredLayout {
    std::optional<unsigned> sampleBits;
    std::optional<unsigned> channels;
    std::optional<std::uint64_t> sampleBytes; // the size the data chunk claims
};

DeclaredLayout declaredLayout(const std::string& path) {
    DeclaredLayout layout;
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 12> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size()))
        return layout;
    const std::string form(head.begin(), head.begin() + 4);
    const std::string type(head.begin() + 8, head.end());
    const bool wave = (form == "RIFF" || form == "RF64") && type == "WAVE";
    const bool aiff = form == "FORM" && (type == "AIFF" || type == "AIFC");
    if (!wave && !aiff)
        return layout;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        std::array<unsigned char, 8> header{};
        if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
            return layout;
        const std::string id(header.begin(), header.begin() + 4);
        const std::uint32_t size = wave ? readLittle(header.data() + 4, 4) : readBig(header.data() + 4, 4);
        std::array<unsigned char, 16> body{};
        std::streamoff consumed = 0;
        if (wave && id == "fmt " && size >= 16) {
            if (!in.read(reinterpret_cast<char*>(body.data()), 16))
                return layout;
            consumed = 16;
            layout.channels = readLittle(body.data() + 2, 2);
            layout.sampleBits = readLittle(body.data() + 14, 2);
        } else if (aiff && id == "COMM" && size >= 8) {
            if (!in.read(reinterpret_cast<char*>(body.data()), 8))
                return layout;
            consumed = 8;
            layout.channels = readBig(body.data(), 2);
            layout.sampleBits = readBig(body.data() + 6, 2);
        } else if (wave && id == "data") {
            // RF64 keeps the real size elsewhere and writes all ones here.
            if (form == "RIFF" && size != UINT32_MAX)
                layout.sampleBytes = size;
            return layout;
        } else if (aiff && id == "SSND") {
            // Offset and block size come first.
            if (size >= 8)
                layout.sampleBytes = size - 8;
            return layout;
        }
        // Chunks are padded to an even size.
        in.seekg(static_cast<std::streamoff>(size) + (size & 1u) - consumed, std::ios::cur);
    }
    return layout;
}

} // namespace

AudioFileReader::AudioFileReader(const std::string& filePath) : path(filePath) {
    const DeclaredLayout layout = declaredLayout(path);
    if (const auto bits = layout.sampleBits; bits && (*bits == 0 || *bits % 8 != 0 || *bits > 64))
        throw std::runtime_error("cannot read \"" + path + "\": its samples of " + std::to_string(*bits) +
                                 " bits cannot be read exactly (8, 16, 24 or 32 bits, or floats)");
    SF_INFO info{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        throw std::runtime_error("cannot read \"" + path + "\": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        file = nullptr;
        throw std::runtime_error("cannot read \"" + path + "\": no audio channels");
    }
    channelCount = info.channels;
    rate = static_cast<double>(info.samplerate);
    frameCount = static_cast<std::int64_t>(info.frames);
    if (layout.sampleBytes && layout.sampleBits && layout.channels && *layout.channels > 0 &&
        *layout.sampleBits > 0 && *layout.sampleBits % 8 == 0)
        declared =
            static_cast<std::int64_t>(*layout.sampleBytes / (*layout.channels * (*layout.sampleBits / 8)));
}

AudioFileReader::~AudioFileReader() {
    if (file != nullptr)
        sf_close(file);
}

std::size_t AudioFileReader::read(float* const* planar, std::size_t frames) {
    const auto channelsWide = static_cast<std::size_t>(channelCount);
    interleaved.resize(frames * channelsWide);
    const sf_count_t got = sf_readf_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    if (got < 0 || sf_error(file) != SF_ERR_NO_ERROR)
        throw std::runtime_error("cannot read \"" + path + "\": " + sf_strerror(file));
    const auto count = static_cast<std::size_t>(got);
    for (std::size_t channel = 0; channel < channelsWide; ++channel) {
        float* out = planar[channel];
        for (std::size_t frame = 0; frame < count; ++frame)
            out[frame] = interleaved[frame * channelsWide + channel];
    }
    return count;
}

} // namespace halvo::tools

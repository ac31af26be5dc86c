#include "tools/render/AudioFileReader.h"

#include <sndfile.h>

#include <algorithm>
#include <stdexcept>

namespace halvo::tools {

AudioFileReader::AudioFileReader(const std::string& filePath) : path(filePath) {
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

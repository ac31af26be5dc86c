#include "tools/render/AudioFileWriter.h"

#include "tools/render/PartFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace halvo::tools {

namespace {

struct FileFormat {
    int format;
    bool integer;
};

std::string lowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return extension;
}

FileFormat formatFor(const std::string& path) {
    const std::string extension = lowerExtension(path);
    if (extension == ".wav" || extension == ".wave")
        return {SF_FORMAT_WAV | SF_FORMAT_FLOAT, false};
    if (extension == ".aif" || extension == ".aiff")
        return {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, true};
    if (extension == ".flac")
        return {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true};
    throw std::invalid_argument("cannot write \"" + path +
                                "\": unknown file type (use .wav, .aiff or .flac)");
}

} // namespace

void AudioFileWriter::checkExtension(const std::string& path) {
    formatFor(path);
}

AudioFileWriter::AudioFileWriter(const std::string& path, int channels, double sampleRate)
    : finalPath(path), channelCount(channels) {
    const FileFormat format = formatFor(path);
    if (channels < 1 || !(sampleRate >= 1.0))
        throw std::invalid_argument("cannot write \"" + path + "\": no channels or no sample rate");
    integerFormat = format.integer;
    part = std::make_unique<PartFile>(path);
    partPath = part->path();

    SF_INFO info{};
    info.channels = channels;
    info.samplerate = static_cast<int>(sampleRate + 0.5);
    info.format = format.format;
    file = sf_open(partPath.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        discard();
        throw std::runtime_error("cannot write \"" + path + "\": " + reason);
    }
    // A float file's PEAK chunk carries the time it was written: the same render must give the
    // same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (integerFormat)
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter() {
    discard();
}

void AudioFileWriter::write(const float* const* planar, std::size_t frames) {
    if (file == nullptr)
        throw std::runtime_error("cannot write \"" + finalPath + "\": the file is closed");
    const auto channelsWide = static_cast<std::size_t>(channelCount);
    interleaved.resize(frames * channelsWide);
    for (std::size_t channel = 0; channel < channelsWide; ++channel) {
        const float* in = planar[channel];
        for (std::size_t frame = 0; frame < frames; ++frame)
            interleaved[frame * channelsWide + channel] = in[frame];
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames))
        throw std::runtime_error("cannot write \"" + finalPath + "\": " + sf_strerror(file));
}

void AudioFileWriter::commit() {
    if (file == nullptr)
        throw std::runtime_error("cannot write \"" + finalPath + "\": the file is closed");
    sf_write_sync(file);
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != 0) {
        discard();
        throw std::runtime_error("cannot write \"" + finalPath + "\": " + sf_error_number(closed));
    }
    partPath.clear();
    part->commit();
    part.reset();
}

void AudioFileWriter::discard() noexcept {
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    if (part)
        part->discard();
    partPath.clear();
}

} // namespace halvo::tools

#pragma once
// Reads a sound file (anything libsndfile opens: WAV, AIFF, FLAC, ...; its compressed encodings
// such as IMA ADPCM or GSM 6.10 as the library decodes them) as 32-bit float samples, one planar
// buffer per channel. "-" is the standard input; a FIFO, /dev/stdin or another stream that cannot
// seek is read through a StreamRelay after its header. Not for the audio thread: it reads from
// disk and allocates.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace halvo::tools {

class StreamRelay;

class AudioFileReader {
  public:
    // Throws std::runtime_error with one line naming the file when it cannot be opened as audio, or
    // when a WAV or AIFF header declares samples stored whole that the reader cannot represent
    // exactly (a size that is not a whole number of bytes, such as 7 or 20 bits: the decoder would
    // read the container's bytes as if all of their bits were the signal's).
    explicit AudioFileReader(const std::string& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    int channels() const { return channelCount; }
    double sampleRate() const { return rate; }
    std::int64_t frames() const { return frameCount; }
    // The samples per channel a WAV or AIFF header of stored samples declares; more than frames()
    // when the file ends before its data does. Empty for other files and encodings.
    std::optional<std::int64_t> declaredFrames() const { return declared; }

    // Fills up to frames samples of each of channels() buffers; returns how many were read, fewer
    // only at the end of the file. Throws std::runtime_error on a read error.
    std::size_t read(float* const* planar, std::size_t frames);

  private:
    void close() noexcept;

    std::string path;
    sf_private_tag* file = nullptr;
    int fd = -1; // what the library reads: the file, or the relay's pipe
    std::unique_ptr<StreamRelay> relay;
    int channelCount = 0;
    double rate = 0.0;
    std::int64_t frameCount = 0;
    std::optional<std::int64_t> declared;
    std::vector<float> interleaved;
};

} // namespace halvo::tools

#pragma once
// Writes a sound file chosen by its extension: ".wav" as 32-bit float (no clipping above 0 dBFS),
// ".aif"/".aiff" and ".flac" as 24-bit PCM (clipped at full scale). The samples go to a temporary
// file in the same folder (PartFile: unnamed where the file system allows), which commit() puts
// into place; a writer destroyed without commit removes it, so a failed render never leaves a file
// that looks complete.
// Not for the audio thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

namespace halvo::tools {

class PartFile;

class AudioFileWriter {
  public:
    // Throws std::invalid_argument for an extension it cannot write, std::runtime_error when the
    // temporary file cannot be made.
    AudioFileWriter(const std::string& path, int channels, double sampleRate);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Throws std::invalid_argument for an unsupported extension; used to refuse an option early.
    static void checkExtension(const std::string& path);
    // True when the format stores integers and clips at full scale.
    bool clipsAtFullScale() const { return integerFormat; }

    // Appends frames samples from each of the channels' buffers. Throws std::runtime_error.
    void write(const float* const* planar, std::size_t frames);
    // Closes the file and renames it to the final path. Throws std::runtime_error; the temporary
    // file is gone either way.
    void commit();

    const std::string& temporaryPath() const { return partPath; }

  private:
    void discard() noexcept;

    std::string finalPath;
    std::string partPath;
    std::unique_ptr<PartFile> part;
    sf_private_tag* file = nullptr;
    int channelCount = 0;
    bool integerFormat = false;
    std::vector<float> interleaved;
};

} // namespace halvo::tools

#include "tools/render/AudioFileReader.h"

#include "tools/render/StreamRelay.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace halvo::tools {

namespace {

// Chunks are walked at most this far into a file; a header that hides its format further is left
// to the decoder.
constexpr int kMaxChunks = 256;
// What is kept of a stream's start for the walk; the rest of a header this long is the decoder's.
constexpr std::size_t kMaxStreamedHeader = std::size_t{1} << 20;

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

// The start of a file, read as the chunk walk asks for it: a file that seeks is read where the walk
// points; a stream keeps what it gave, to be handed on to the decoder.
class HeaderBytes {
  public:
    HeaderBytes(int fd, bool seekable) : fd(fd), seekable(seekable) {}

    // False when the file ends (or the kept start would grow past its bound) before size bytes.
    bool readAt(std::uint64_t offset, unsigned char* out, std::size_t size) {
        if (seekable) {
            for (std::size_t done = 0; done < size;) {
                const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    return false;
                done += static_cast<std::size_t>(got);
            }
            return true;
        }
        if (offset + size > kMaxStreamedHeader)
            return false;
        while (kept.size() < offset + size && !ended) {
            char buffer[65536];
            const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, kMaxStreamedHeader - kept.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                ended = true;
            else
                kept.append(buffer, static_cast<std::size_t>(got));
        }
        if (kept.size() < offset + size)
            return false;
        std::memcpy(out, kept.data() + offset, size);
        return true;
    }

    // What a stream gave so far.
    std::string takeKept() { return std::move(kept); }

  private:
    int fd;
    bool seekable;
    std::string kept;
    bool ended = false;
};

// What a WAV ("fmt ", "data") or AIFF ("COMM", "SSND") header declares; nothing for other files.
struct DeclaredLayout {
    std::optional<unsigned> sampleBits;
    std::optional<unsigned> channels;
    std::optional<std::uint64_t> sampleBytes; // the size the data chunk claims
    // Each sample is stored whole in sampleBits / 8 bytes (PCM, floats, A-law and u-law in WAV),
    // not coded in blocks (IMA ADPCM, GSM 6.10), whose sizes say nothing of the samples.
    bool stored = false;
};

// WAV format tags of samples stored whole: PCM, IEEE float, A-law, u-law.
bool isStoredWaveFormat(std::uint32_t tag) {
    return tag == 1 || tag == 3 || tag == 6 || tag == 7;
}

// AIFC compression types of samples stored whole, in the bits COMM declares.
bool isStoredAiffCompression(std::string_view type) {
    for (const std::string_view stored :
         {"NONE", "twos", "sowt", "raw ", "in24", "in32", "fl32", "FL32", "fl64", "FL64"})
        if (type == stored)
            return true;
    return false;
}

DeclaredLayout declaredLayout(HeaderBytes& bytes) {
    DeclaredLayout layout;
    std::array<unsigned char, 12> head{};
    if (!bytes.readAt(0, head.data(), head.size()))
        return layout;
    const std::string form(head.begin(), head.begin() + 4);
    const std::string type(head.begin() + 8, head.end());
    const bool wave = (form == "RIFF" || form == "RF64") && type == "WAVE";
    const bool aiff = form == "FORM" && (type == "AIFF" || type == "AIFC");
    if (!wave && !aiff)
        return layout;
    // The format chunk may come after the data (an AIFF's SSND before its COMM): both are looked for.
    std::uint64_t offset = head.size();
    for (int chunk = 0; chunk < kMaxChunks && !(layout.sampleBits && layout.sampleBytes); ++chunk) {
        std::array<unsigned char, 8> header{};
        if (!bytes.readAt(offset, header.data(), header.size()))
            return layout;
        const std::string id(header.begin(), header.begin() + 4);
        const std::uint32_t size = wave ? readLittle(header.data() + 4, 4) : readBig(header.data() + 4, 4);
        const std::uint64_t body = offset + header.size();
        std::array<unsigned char, 26> field{};
        if (wave && id == "fmt " && size >= 16) {
            const bool extensible = size >= 26;
            if (!bytes.readAt(body, field.data(), extensible ? 26 : 16))
                return layout;
            const std::uint32_t tag = readLittle(field.data(), 2);
            layout.channels = readLittle(field.data() + 2, 2);
            layout.sampleBits = readLittle(field.data() + 14, 2);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format's first two bytes.
            layout.stored = tag == 0xFFFE ? extensible && isStoredWaveFormat(readLittle(field.data() + 24, 2))
                                          : isStoredWaveFormat(tag);
        } else if (aiff && id == "COMM" && size >= 18) {
            const bool compressed = type == "AIFC" && size >= 22;
            if (!bytes.readAt(body, field.data(), compressed ? 22 : 18))
                return layout;
            layout.channels = readBig(field.data(), 2);
            layout.sampleBits = readBig(field.data() + 6, 2);
            layout.stored = !compressed || isStoredAiffCompression(std::string_view(
                                               reinterpret_cast<const char*>(field.data() + 18), 4));
        } else if (wave && id == "data") {
            // RF64 keeps the real size elsewhere and writes all ones here: nothing to skip by.
            if (form != "RIFF" || size == UINT32_MAX)
                return layout;
            layout.sampleBytes = size;
        } else if (aiff && id == "SSND") {
            // Offset and block size come first.
            if (size >= 8)
                layout.sampleBytes = size - 8;
        }
        // Chunks are padded to an even size.
        offset = body + size + (size & 1u);
    }
    return layout;
}

} // namespace

AudioFileReader::AudioFileReader(const std::string& filePath) : path(filePath) {
    fd = path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read \"" + path + "\": " + std::strerror(errno));
    try {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            throw std::runtime_error("cannot read \"" + path + "\": " + std::strerror(errno));
        if (S_ISDIR(info.st_mode))
            throw std::runtime_error("cannot read \"" + path + "\": it is a folder");
        const bool seekable = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
        HeaderBytes header(fd, seekable);
        const DeclaredLayout layout = declaredLayout(header);
        if (const auto bits = layout.sampleBits;
            layout.stored && bits && (*bits == 0 || *bits % 8 != 0 || *bits > 64))
            throw std::runtime_error("cannot read \"" + path + "\": its samples of " + std::to_string(*bits) +
                                     " bits cannot be read exactly (8, 16, 24 or 32 bits, or floats)");
        int libraryFd = fd;
        if (!seekable) {
            // The header's bytes are gone from the stream: the relay hands them on first.
            const int stream = std::exchange(fd, -1);
            relay = std::make_unique<StreamRelay>(stream, header.takeKept());
            libraryFd = relay->readEnd();
        }
        SF_INFO sound{};
        file = sf_open_fd(libraryFd, SFM_READ, &sound, SF_FALSE);
        if (file == nullptr)
            throw std::runtime_error("cannot read \"" + path + "\": " + sf_strerror(nullptr));
        if (sound.channels < 1 || sound.samplerate < 1)
            throw std::runtime_error("cannot read \"" + path + "\": no audio channels");
        channelCount = sound.channels;
        rate = static_cast<double>(sound.samplerate);
        frameCount = static_cast<std::int64_t>(sound.frames);
        if (layout.stored && layout.sampleBytes && layout.sampleBits && layout.channels &&
            *layout.channels > 0 && *layout.sampleBits > 0 && *layout.sampleBits % 8 == 0)
            declared = static_cast<std::int64_t>(*layout.sampleBytes /
                                                 (*layout.channels * (*layout.sampleBits / 8)));
    } catch (...) {
        close();
        throw;
    }
}

AudioFileReader::~AudioFileReader() {
    close();
}

void AudioFileReader::close() noexcept {
    if (file != nullptr)
        sf_close(file);
    file = nullptr;
    // After the library: the relay's writes end once its reader is gone.
    relay.reset();
    if (fd >= 0)
        ::close(fd);
    fd = -1;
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

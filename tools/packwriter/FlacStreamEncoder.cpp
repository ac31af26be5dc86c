#include "tools/packwriter/FlacStreamEncoder.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace halvo::tools {

namespace {

// The stream grows in memory; seeking back lets the encoder rewrite STREAMINFO at the end.
struct MemorySink {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus writeCallback(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                             size_t count, unsigned, unsigned, void* clientData) {
    auto& sink = *static_cast<MemorySink*>(clientData);
    if (sink.position + count > sink.bytes.size())
        sink.bytes.resize(sink.position + count);
    std::memcpy(sink.bytes.data() + sink.position, buffer, count);
    sink.position += count;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seekCallback(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                           void* clientData) {
    auto& sink = *static_cast<MemorySink*>(clientData);
    if (offset > sink.bytes.size())
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    sink.position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellCallback(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                           void* clientData) {
    *offset = static_cast<const MemorySink*>(clientData)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};

} // namespace

std::vector<std::uint8_t> encodeFlacStream(const std::vector<std::vector<std::int32_t>>& channels,
                                           const FlacStreamSettings& settings) {
    if (channels.empty())
        throw std::runtime_error("FLAC stream needs at least one channel");
    const std::size_t frames = channels.front().size();
    for (const auto& channel : channels)
        if (channel.size() != frames)
            throw std::runtime_error("FLAC stream channels differ in length");

    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder)
        throw std::runtime_error("Failed to create FLAC encoder");
    FLAC__StreamEncoder* e = encoder.get();
    bool configured = FLAC__stream_encoder_set_channels(e, static_cast<unsigned>(channels.size())) &&
                      FLAC__stream_encoder_set_bits_per_sample(e, settings.bitsPerSample) &&
                      FLAC__stream_encoder_set_sample_rate(e, settings.sampleRate) &&
                      FLAC__stream_encoder_set_compression_level(e, settings.compressionLevel) &&
                      FLAC__stream_encoder_set_total_samples_estimate(e, frames);
    if (!configured)
        throw std::runtime_error("FLAC encoder refused its settings");

    MemorySink sink;
    if (FLAC__stream_encoder_init_stream(e, writeCallback, seekCallback, tellCallback, nullptr, &sink) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        throw std::runtime_error("Failed to initialise FLAC encoder");

    // Interleaved, in blocks, as the encoder takes them.
    constexpr std::size_t block = 4096;
    std::vector<FLAC__int32> interleaved;
    bool ok = true;
    for (std::size_t start = 0; start < frames && ok; start += block) {
        const std::size_t count = std::min(block, frames - start);
        interleaved.resize(count * channels.size());
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t c = 0; c < channels.size(); ++c)
                interleaved[i * channels.size() + c] = channels[c][start + i];
        ok = FLAC__stream_encoder_process_interleaved(e, interleaved.data(), static_cast<unsigned>(count));
    }
    ok = FLAC__stream_encoder_finish(e) && ok;
    if (!ok)
        throw std::runtime_error("FLAC encoding failed");
    return std::move(sink.bytes);
}

} // namespace halvo::tools

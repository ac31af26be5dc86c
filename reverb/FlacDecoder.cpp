#include "reverb/FlacDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace halvo::tarrow::data {

namespace {

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const {
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
    }
};
using DecoderPointer = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

// A decoder over the context's bytes, initialised with the memory callbacks.
DecoderPointer openDecoder(FlacDecoderContext& context) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    // It fails only when libFLAC's own allocations do.
    if (decoder == nullptr)
        throw std::bad_alloc();
    FLAC__stream_decoder_set_metadata_respond_all(decoder);
    const FLAC__StreamDecoderInitStatus status = FLAC__stream_decoder_init_stream(
        decoder, flacReadCallback, nullptr, nullptr, nullptr, nullptr, flacWriteCallback,
        flacMetadataCallback, flacErrorCallback, &context);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_delete(decoder);
        if (status == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR)
            throw std::bad_alloc();
        throw std::runtime_error("Failed to initialize FLAC decoder");
    }
    return DecoderPointer(decoder);
}

// What stopped the decoder, when it was no fault of the stream: a callback's exception, or libFLAC
// out of memory (a stream cut short by that would be played as if it ended there).
void rethrowFailure(const FlacDecoderContext& context, const FLAC__StreamDecoder* decoder) {
    if (context.failure)
        std::rethrow_exception(context.failure);
    if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR)
        throw std::bad_alloc();
}

// The metadata callback's work; it may throw (std::bad_alloc), the callback may not.
void readMetadata(FlacDecoderContext& context, const FLAC__StreamMetadata* metadata) {
    if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        const auto& comment = metadata->data.vorbis_comment;
        context.vendor.assign(reinterpret_cast<const char*>(comment.vendor_string.entry),
                              comment.vendor_string.entry != nullptr ? comment.vendor_string.length : 0);
        for (FLAC__uint32 i = 0; i < comment.num_comments; ++i) {
            const FLAC__StreamMetadata_VorbisComment_Entry& entry = comment.comments[i];
            if (entry.entry != nullptr && entry.length > 0)
                context.comments.emplace_back(reinterpret_cast<const char*>(entry.entry), entry.length);
        }
    } else if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const auto& info = metadata->data.stream_info;
        context.sampleRate = info.sample_rate;
        context.channels = info.channels;
        context.bitsPerSample = info.bits_per_sample;
        context.totalSamples = info.total_samples;
        context.streamInfoSeen = true;
    }
}

} // namespace

void readFlacMetadata(FlacDecoderContext& context, std::span<const std::uint8_t> bytes) {
    context = FlacDecoderContext{};
    context.bytes = bytes;
    const DecoderPointer decoder = openDecoder(context);
    const bool processed = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
    rethrowFailure(context, decoder.get());
    if (!processed || !context.streamInfoSeen)
        throw std::runtime_error("Failed to read FLAC metadata");
}

void decodeFlacStream(halvo::dsp::SampleVector& samples, FlacDecoderContext& context) {
    context.samples.clear();
    context.readPosition = 0;
    context.failure = nullptr;
    // STREAMINFO's total is untrusted: reserve for it only up to a few minutes of sound.
    context.samples.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(context.totalSamples, 1u << 23)));
    const DecoderPointer decoder = openDecoder(context);
    const bool processed = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    rethrowFailure(context, decoder.get());
    if (!processed)
        std::cerr << "Error processing FLAC stream" << std::endl;
    samples = std::move(context.samples);
}

FLAC__StreamDecoderReadStatus flacReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                               void* clientData) {
    auto& context = *static_cast<FlacDecoderContext*>(clientData);
    // The metadata callback cannot stop the decoder itself.
    if (context.failure)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const std::uint64_t available = context.bytes.size();
    if (context.readPosition >= available) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const std::uint64_t count = std::min<std::uint64_t>(*bytes, available - context.readPosition);
    std::memcpy(buffer, context.bytes.data() + context.readPosition, static_cast<std::size_t>(count));
    context.readPosition += count;
    *bytes = static_cast<size_t>(count);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus flacWriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* clientData) {
    auto& context = *static_cast<FlacDecoderContext*>(clientData);
    const std::uint32_t channels = frame->header.channels;
    const std::uint32_t bits = frame->header.bits_per_sample;
    // The scale and the channel count come from STREAMINFO; a frame that disagrees with it is
    // corrupt, and reading it by STREAMINFO's shape would read past the frame's channels.
    if (!context.streamInfoSeen || channels == 0 || channels != context.channels ||
        bits != context.bitsPerSample || bits == 0 || bits > 32)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    std::uint64_t blockSize = frame->header.blocksize;
    bool complete = true;
    if (context.totalSamples != 0) {
        // STREAMINFO's total bounds what a stream may decode to.
        const std::uint64_t room =
            context.totalSamples - std::min<std::uint64_t>(context.totalSamples, context.samples.size());
        if (blockSize > room) {
            blockSize = room;
            complete = false;
        }
    }
    const float fullScale = std::ldexp(1.0f, static_cast<int>(bits) - 1);
    const float channelCount = static_cast<float>(channels);
    try {
        for (std::uint64_t i = 0; i < blockSize; ++i) {
            float sum = 0.0f;
            for (std::uint32_t c = 0; c < channels; ++c)
                sum += static_cast<float>(buffer[c][i]) / fullScale;
            context.samples.push_back(sum / channelCount);
        }
    } catch (...) {
        context.failure = std::current_exception();
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    return complete ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

void flacMetadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                          void* clientData) {
    auto& context = *static_cast<FlacDecoderContext*>(clientData);
    try {
        readMetadata(context, metadata);
    } catch (...) {
        context.failure = std::current_exception();
    }
}

void flacErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void*) {
    std::cerr << "Error decoding FLAC: " << FLAC__StreamDecoderErrorStatusString[status] << std::endl;
}

} // namespace halvo::tarrow::data

#pragma once
// Decoding one FLAC stream held in memory with libFLAC, in two passes (metadata, then samples),
// each with its own decoder fed through the callbacks below. The result is one mono channel of
// floats in [-1, 1): the channels of every frame averaged.

#include "dsp/SampleAllocator.h"

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

namespace halvo::tarrow::data {

// One per fetch, on the fetching thread.
struct FlacDecoderContext {
    halvo::dsp::SampleVector samples;
    std::span<const std::uint8_t> bytes;
    std::uint64_t readPosition = 0;
    // From STREAMINFO.
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bitsPerSample = 0;
    std::uint64_t totalSamples = 0;
    // From VORBIS_COMMENT.
    std::string vendor;
    std::vector<std::string> comments;
    bool streamInfoSeen = false;
    // What a callback threw (a failed allocation): kept here, since nothing may unwind through
    // libFLAC's C frames, and rethrown once the decoder has stopped.
    std::exception_ptr failure;
};

// Resets the context over the bytes (read in place: they must outlive the decoding) and reads the
// stream's metadata. Throws std::runtime_error "Failed to initialize FLAC decoder" or "Failed to
// read FLAC metadata" (no STREAMINFO, or libFLAC failed), std::bad_alloc when libFLAC runs out of
// memory, or what a callback threw.
void readFlacMetadata(FlacDecoderContext& context, std::span<const std::uint8_t> bytes);

// Decodes the whole stream into samples (cleared first). A stream that fails part way keeps what
// was decoded before the failure and says so on the standard error stream; a callback's exception
// (std::bad_alloc) is rethrown instead, and libFLAC out of memory is std::bad_alloc. Frames whose channel
// count or bit depth differ from STREAMINFO, and samples beyond STREAMINFO's total, end decoding
// there. Throws as readFlacMetadata when no decoder can be made.
void decodeFlacStream(halvo::dsp::SampleVector& samples, FlacDecoderContext& context);

// The libFLAC callbacks; client data is the FlacDecoderContext.
FLAC__StreamDecoderReadStatus flacReadCallback(const FLAC__StreamDecoder* decoder, FLAC__byte buffer[],
                                               size_t* bytes, void* clientData);
FLAC__StreamDecoderWriteStatus flacWriteCallback(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* clientData);
void flacMetadataCallback(const FLAC__StreamDecoder* decoder, const FLAC__StreamMetadata* metadata,
                          void* clientData);
void flacErrorCallback(const FLAC__StreamDecoder* decoder, FLAC__StreamDecoderErrorStatus status,
                       void* clientData);

} // namespace halvo::tarrow::data

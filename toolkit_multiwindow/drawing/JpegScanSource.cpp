#include "toolkit_multiwindow/drawing/JpegScanSource.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace Toolkit {

namespace {

constexpr std::uint8_t kZeros[JpegScanSource::kPaddingStep] = {};
constexpr JOCTET kEndMarker[2] = {0xff, JPEG_EOI};

bool isRestart(std::uint8_t code) {
    return code >= 0xd0 && code <= 0xd7;
}

// Frame headers: 0xC0 to 0xCF but for the Huffman tables (C4), the reserved code (C8) and the
// arithmetic conditioning (CC). The second half is arithmetic-coded.
bool isFrameHeader(std::uint8_t code) {
    return code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
}

// The end of the entropy-coded data that starts at `from`: the first 0xFF (with any fill bytes
// after it) whose code is neither a stuffed zero nor a restart marker, or the end of the file.
std::size_t entropyDataEnd(std::span<const std::uint8_t> file, std::size_t from) {
    std::size_t i = from;
    while (i < file.size()) {
        const auto* mark =
            static_cast<const std::uint8_t*>(std::memchr(file.data() + i, 0xff, file.size() - i));
        if (mark == nullptr)
            return file.size();
        const auto at = static_cast<std::size_t>(mark - file.data());
        std::size_t code = at + 1;
        while (code < file.size() && file[code] == 0xff)
            ++code;
        if (code >= file.size())
            return file.size();
        if (file[code] != 0 && !isRestart(file[code]))
            return at;
        i = code + 1;
    }
    return file.size();
}

} // namespace

JpegScanSource::JpegScanSource(std::span<const std::uint8_t> bytes) noexcept : file(bytes) {
    manager.init_source = initSource;
    manager.fill_input_buffer = fillInputBuffer;
    manager.skip_input_data = skipInputData;
    manager.resync_to_restart = jpeg_resync_to_restart;
    manager.term_source = termSource;
}

void JpegScanSource::attach(jpeg_decompress_struct& info) noexcept {
    info.src = &manager;
}

void JpegScanSource::initSource(j_decompress_ptr) noexcept {}
void JpegScanSource::termSource(j_decompress_ptr) noexcept {}

std::size_t JpegScanSource::pieceEnd() noexcept {
    // Walks the markers by their lengths; anything that does not parse goes over whole, for libjpeg
    // to refuse.
    std::size_t at = next;
    while (at + 1 < file.size() && file[at] == 0xff) {
        std::size_t code = at + 1;
        while (code < file.size() && file[code] == 0xff)
            ++code;
        if (code + 2 >= file.size())
            break;
        const std::uint8_t marker = file[code];
        if (marker == JPEG_EOI)
            break;
        if (marker == 0xd8 || marker == 0x01 || isRestart(marker)) {
            at = code + 1;
            continue;
        }
        const std::size_t segmentEnd = code + 1 + ((std::size_t{file[code + 1]} << 8) | file[code + 2]);
        if (isFrameHeader(marker)) {
            arithmetic = marker >= 0xc9;
            if (!arithmetic)
                break; // Huffman data is read whole, as before
        }
        if (marker == 0xda)
            return arithmetic ? entropyDataEnd(file, std::min(segmentEnd, file.size())) : file.size();
        at = segmentEnd;
    }
    return file.size();
}

boolean JpegScanSource::fillInputBuffer(j_decompress_ptr info) noexcept {
    auto* source = reinterpret_cast<JpegScanSource*>(info->src);
    if (source->padding) {
        // Still inside the scan: the decoder wants the zeros the encoder may have dropped.
        if (info->input_iMCU_row < info->total_iMCU_rows && source->padded < kMaxPadding) {
            if (source->padded == 0) {
                source->scanPaddedFromStart = info->input_iMCU_row == 0;
                // Blocks of the picture's full-size grid from here to the scan's end.
                source->blocksLeft = std::size_t{info->total_iMCU_rows - info->input_iMCU_row} *
                                     static_cast<std::size_t>(info->max_v_samp_factor) *
                                     ((std::size_t{info->image_width} + DCTSIZE - 1) / DCTSIZE);
                if (source->paddedRow < 0)
                    source->paddedRow = static_cast<long>(info->input_iMCU_row);
            }
            source->padded += kPaddingStep;
            const bool dcRefinement = info->progressive_mode && info->Ss == 0 && info->Ah != 0;
            if (!dcRefinement)
                source->largest = std::max(source->largest, source->padded);
            const std::size_t allowed = source->blocksLeft / 4;
            if (!dcRefinement && !source->scanPaddedFromStart && source->padded > allowed)
                source->largestBeyond = std::max(source->largestBeyond, source->padded - allowed);
            source->manager.next_input_byte = kZeros;
            source->manager.bytes_in_buffer = sizeof kZeros;
            return TRUE;
        }
        if (info->input_iMCU_row < info->total_iMCU_rows)
            source->exhausted = true;
        source->padding = false;
        source->padded = 0;
    }
    if (source->next >= source->file.size()) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->manager.next_input_byte = kEndMarker;
        source->manager.bytes_in_buffer = sizeof kEndMarker;
        return TRUE;
    }
    const std::size_t end = source->pieceEnd();
    source->manager.next_input_byte = source->file.data() + source->next;
    source->manager.bytes_in_buffer = end - source->next;
    source->next = end;
    source->padding = source->arithmetic && end < source->file.size();
    return TRUE;
}

void JpegScanSource::skipInputData(j_decompress_ptr info, long count) noexcept {
    jpeg_source_mgr* source = info->src;
    while (count > 0) {
        if (source->bytes_in_buffer == 0)
            fillInputBuffer(info);
        const auto step = std::min(static_cast<std::size_t>(count), source->bytes_in_buffer);
        source->next_input_byte += step;
        source->bytes_in_buffer -= step;
        count -= static_cast<long>(step);
    }
}

} // namespace Toolkit

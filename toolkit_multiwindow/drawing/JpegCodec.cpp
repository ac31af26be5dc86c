#include "toolkit_multiwindow/drawing/JpegCodec.h"

#include "toolkit_multiwindow/drawing/JpegScanSource.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>

namespace Toolkit {

namespace {

// A progressive stream of thousands of tiny scans costs minutes to decode; real pictures use ten
// or so.
constexpr int kMaxScans = 200;
// Every scan passes over the whole picture, so scans times pixels is held too: a 16 Mpx picture
// may have 64 scans.
constexpr std::int64_t kMaxScanPixels = std::int64_t{1} << 30;
// A picture is decoded scaled down (to a half, quarter or eighth of its sides) until it fits
// kMaxPicturePixels. One whose scans come one after another (progressive, or a component at a
// time) keeps every coefficient of its full size while it decodes, so its own size is held to
// four times the cap; one read in a single scan needs only a few rows, up to sixteen times.
constexpr std::int64_t kMaxSingleScanPixels = 16 * kMaxPicturePixels;
constexpr std::int64_t kMaxManyScanPixels = 4 * kMaxPicturePixels;
// An arithmetic-coded file may already take a second for its data (JpegCodec::kMaxArithmeticFileBytes),
// so the passes of its scans over the picture are held to a quarter: a 16 Mpx picture may have 16.
constexpr std::int64_t kMaxArithmeticScanPixels = kMaxScanPixels / 4;
// How many zeros a scan may take past its data (JpegScanSource.h): what its encoder can have dropped.
// In one scan, measured over pictures that end flat, up to 16 Mpx: 6 to 24. In a picture of several
// scans, a band or refinement that is zero over the smooth rest of the picture takes the more, the
// more blocks are left: over 515 progressive arithmetic gradients (up to 1024 x 768, quality 50 to
// 95, both chroma samplings, both directions) up to 576 zeros, and 216 beyond two bits a block (416
// over the last 800 blocks). A scan cut in half takes hundreds to tens of thousands beyond that,
// but may take only a few.
constexpr std::size_t kMaxPaddingOfOneScan = 2 * JpegScanSource::kPaddingStep;
constexpr std::size_t kMaxPaddingOfManyScans = 8 * JpegScanSource::kPaddingStep;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool truncated;
    int maxScans;
    // Components that had a scan, one bit each.
    unsigned scannedComponents;
};

[[noreturn]] void failSilently(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(errors->jump, 1);
}

void noteMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    // libjpeg pads a stream that ends early, or whose scan data stops at a marker, and goes on;
    // we report the picture incomplete.
    const int code = errors->pub.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC ||
                      code == JWRN_ARITH_BAD_CODE))
        errors->truncated = true;
}

void printNothing(j_common_ptr) {}

void limitScans(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    for (int i = 0; i < decompress->comps_in_scan; ++i)
        if (decompress->cur_comp_info[i] != nullptr)
            errors->scannedComponents |= 1u << decompress->cur_comp_info[i]->component_index;
    if (decompress->input_scan_number > errors->maxScans) {
        info->err->msg_code = JERR_BAD_PROGRESSION;
        info->err->error_exit(info);
    }
}

void startDecompressor(jpeg_decompress_struct& info, ErrorManager& errors, jpeg_progress_mgr& progress) {
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = failSilently;
    errors.pub.emit_message = noteMessage;
    errors.pub.output_message = printNothing;
    errors.truncated = false;
    errors.scannedComponents = 0;
    errors.maxScans = kMaxScans;
    progress.progress_monitor = limitScans;
}

// Scans that come one after another (progressive, or a component at a time).
bool manyScans(const jpeg_decompress_struct& info) {
    return info.progressive_mode != 0 || info.comps_in_scan < info.num_components;
}

// After the header: chooses the scale, and gives the decoded size and the picture's own pixels.
// A picture past its reader's size bound keeps its full size, which the cap then refuses.
ImageHeader planOutput(jpeg_decompress_struct& info, std::int64_t& sourcePixels) {
    sourcePixels = std::int64_t{info.image_width} * info.image_height;
    const std::int64_t bound = manyScans(info) ? kMaxManyScanPixels : kMaxSingleScanPixels;
    int shrink = 1;
    const auto shrunk = [&](int by) {
        return ((std::int64_t{info.image_width} + by - 1) / by) *
               ((std::int64_t{info.image_height} + by - 1) / by);
    };
    if (sourcePixels <= bound)
        while (shrink < 8 && shrunk(shrink) > kMaxPicturePixels)
            shrink *= 2;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(shrink);
    jpeg_calc_output_dimensions(&info);
    ImageHeader header;
    header.width = static_cast<std::int32_t>(info.output_width);
    header.height = static_cast<std::int32_t>(info.output_height);
    header.shrink = shrink;
    return header;
}

// Every component had a scan and, in a progressive picture, every coefficient was refined to its
// last bit: a file may end properly after fewer scans than its picture needs.
bool everyScanArrived(const jpeg_decompress_struct& info, const ErrorManager& errors) {
    for (int c = 0; c < info.num_components; ++c) {
        if ((errors.scannedComponents & (1u << c)) == 0)
            return false;
        if (info.progressive_mode && info.coef_bits != nullptr)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (info.coef_bits[c][k] != 0)
                    return false;
    }
    return true;
}

bool withinArithmeticBound(const jpeg_decompress_struct& info, std::size_t fileBytes) {
    return info.arith_code == 0 || fileBytes <= JpegCodec::kMaxArithmeticFileBytes;
}

// The most one row of pixels can differ from the next where only the blocks' DC values change, by
// one step of each component's quantiser (a level of luma is an eighth of its DC step, and a step
// of colour difference moves a channel by up to 1.8 times its own), plus rounding.
int dcStepLevels(const jpeg_decompress_struct& info) {
    int luma = 0;
    int colour = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const JQUANT_TBL* table = info.comp_info[c].quant_table;
        const int dc = table != nullptr ? table->quantval[0] : 255;
        int& largest = c == 0 ? luma : colour;
        largest = std::max(largest, dc);
    }
    return (luma + 2 * colour + DCTSIZE - 1) / DCTSIZE + 1;
}

// Whether the zeros arithmetic scans took past their data can be what their encoder dropped: not
// too many, and in a picture of one scan, where they decode its rest, an area without detail: each
// row one colour, and a row at most one DC step from the row above, as the smooth rest of a
// gradient whose data ended a few block rows before its last, while a cut file's zeros decode to
// stripes and noise. The rows are taken from the block row after the one where the zeros began,
// leaving out their first row, which upsampling mixes with the rows above. A picture of several scans is held
// to the amount alone, beyond two bits for each block left: a band or refinement may be zero over
// a smooth area that is not flat.
//
// No rule can be sure: a scan cut and closed with an end marker is itself a valid coding of what
// its zeros decode to. Where they decode to flat rows a small step apart, or to a band that adds
// nothing over the picture's rest, the reader leans to a whole picture (the README says so).
bool paddingIsDroppedZeros(const jpeg_decompress_struct& info, const JpegScanSource& source,
                           const std::uint8_t* pixels, std::size_t rowBytes, int shrink) {
    if (source.paddingExhausted())
        return false;
    if (manyScans(info))
        return source.largestPaddingBeyondBlocks() <= kMaxPaddingOfManyScans;
    if (source.largestPadding() > kMaxPaddingOfOneScan)
        return false;
    if (source.firstPaddedRow() < 0)
        return true;
    const auto rowsPerBlockRow = static_cast<std::size_t>(info.max_v_samp_factor * DCTSIZE / shrink);
    const std::size_t first = (static_cast<std::size_t>(source.firstPaddedRow()) + 1) * rowsPerBlockRow + 1;
    const std::size_t rowLength = std::size_t{info.output_width} * 4;
    const int step = dcStepLevels(info);
    for (std::size_t y = first; y < info.output_scanline; ++y) {
        const std::uint8_t* row = pixels + y * rowBytes;
        for (std::size_t x = 4; x < rowLength; x += 4)
            if (std::memcmp(row + x, row, 4) != 0)
                return false;
        const std::uint8_t* above = row - rowBytes;
        if (y > first)
            for (int k = 0; k < 4; ++k)
                if (std::abs(int{row[k]} - int{above[k]}) > step)
                    return false;
    }
    return true;
}

// Adobe writes CMYK inverted; others store ink amounts.
void cmykRowToRgba(std::uint8_t* row, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x) {
        std::uint8_t* p = row + x * 4;
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
        p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        p[3] = 255;
    }
}

} // namespace

bool JpegCodec::hasSignature(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

std::optional<ImageHeader> JpegCodec::readHeader(std::span<const std::uint8_t> bytes) noexcept {
    if (!hasSignature(bytes))
        return std::nullopt;
    jpeg_decompress_struct info;
    ErrorManager errors;
    jpeg_progress_mgr progress;
    startDecompressor(info, errors, progress);
    volatile bool ok = false;
    ImageHeader header;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
            std::int64_t sourcePixels = 0;
            header = planOutput(info, sourcePixels);
            ok = header.width > 0 && header.height > 0 && withinArithmeticBound(info, bytes.size());
        }
    }
    jpeg_destroy_decompress(&info);
    return ok ? std::optional<ImageHeader>(header) : std::nullopt;
}

bool JpegCodec::decode(std::span<const std::uint8_t> bytes, std::uint8_t* pixels,
                       std::size_t rowBytes) noexcept {
    if (!hasSignature(bytes) || pixels == nullptr)
        return false;
    jpeg_decompress_struct info;
    ErrorManager errors;
    jpeg_progress_mgr progress;
    startDecompressor(info, errors, progress);
    JpegScanSource source(bytes);
    volatile bool complete = false;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        info.mem->max_memory_to_use = static_cast<long>(decoderMemoryBound(bytes.size(), 0));
        info.progress = &progress;
        source.attach(info);
        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
            failSilently(reinterpret_cast<j_common_ptr>(&info));
        std::int64_t sourcePixels = 0;
        const ImageHeader header = planOutput(info, sourcePixels);
        if (!header.fitsPixelCap() || !withinArithmeticBound(info, bytes.size()))
            failSilently(reinterpret_cast<j_common_ptr>(&info));
        const std::int64_t scanPixels = info.arith_code ? kMaxArithmeticScanPixels : kMaxScanPixels;
        errors.maxScans = static_cast<int>(std::clamp<std::int64_t>(scanPixels / sourcePixels, 1, kMaxScans));
        // The large arrays (the coefficients of a picture of many scans) come from this budget,
        // which the picture's own size allows; past it the library has no backing store and fails.
        info.mem->max_memory_to_use = static_cast<long>(decoderMemoryBound(bytes.size(), sourcePixels * 4));
        const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
        // CMYK also has four bytes a pixel, so it is converted in place.
        info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
        jpeg_start_decompress(&info);
        if (info.output_components != 4 || rowBytes < std::size_t{info.output_width} * 4)
            failSilently(reinterpret_cast<j_common_ptr>(&info));
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels + std::size_t{info.output_scanline} * rowBytes;
            if (jpeg_read_scanlines(&info, &row, 1) != 1)
                break;
            if (cmyk)
                cmykRowToRgba(row, info.output_width, info.saw_Adobe_marker != 0);
        }
        // The scan record goes with the picture's memory at the finish.
        const bool allScans = info.output_scanline == info.output_height && everyScanArrived(info, errors) &&
                              paddingIsDroppedZeros(info, source, pixels, rowBytes, header.shrink);
        jpeg_finish_decompress(&info);
        complete = allScans && !errors.truncated;
    }
    jpeg_destroy_decompress(&info);
    return complete;
}

} // namespace Toolkit

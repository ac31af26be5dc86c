#include "toolkit_multiwindow/drawing/PngCodec.h"

#include <png.h>

#include <cstring>
#include <limits>
#include <new>

namespace Toolkit {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// libpng refuses larger sides before allocating anything.
constexpr png_uint_32 kMaxSide = 1u << 16;

struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

[[noreturn]] void failSilently(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->offset)
        png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

void writeToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp) {}

// Chunks the product never reads. A chunk that claims gigabytes is skipped unread instead of being
// allocated and cleared first.
constexpr png_byte kSkippedChunks[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0,
                                       's', 'P', 'L', 'T', 0, 'i', 'C', 'C', 'P', 0, 'e', 'X', 'I', 'f', 0};

// libpng's memory for one file, drawn from a budget (decoderMemoryBound): a block past it is
// refused, which libpng reports as an error. Every block carries its size in front of it.
struct MemoryBudget {
    std::size_t limit;
    std::size_t inUse = 0;
};

constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

png_voidp allocateFromBudget(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<MemoryBudget*>(png_get_mem_ptr(png));
    if (budget == nullptr || size > budget->limit - budget->inUse || size > budget->limit - kBlockHeader)
        return nullptr;
    auto* block = static_cast<std::uint8_t*>(::operator new(size + kBlockHeader, std::nothrow));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->inUse += size;
    return block + kBlockHeader;
}

void returnToBudget(png_structp png, png_voidp memory) {
    if (memory == nullptr)
        return;
    auto* block = static_cast<std::uint8_t*>(memory) - kBlockHeader;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    if (auto* budget = static_cast<MemoryBudget*>(png_get_mem_ptr(png)))
        budget->inUse -= size;
    ::operator delete(block);
}

png_structp makeReader(MemoryBudget& budget) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, failSilently, ignoreWarning,
                                               &budget, allocateFromBudget, returnToBudget);
    if (png != nullptr) {
        png_set_user_limits(png, kMaxSide, kMaxSide);
        png_set_chunk_malloc_max(png, budget.limit);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                    static_cast<int>(sizeof kSkippedChunks / 5));
    }
    return png;
}

// Sets the transformations that turn every PNG into 8-bit R, G, B, A. Runs under the caller's
// setjmp.
void requestRgba(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    const bool hasAlpha =
        (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (!hasAlpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
}

struct ProgressiveTarget {
    std::uint8_t* pixels;
    std::size_t rowBytes;
    png_uint_32 height;
    int lastPass;     // 6 for an interlaced picture, whose passes each hand over every row
    bool lastRowSeen; // the last row of the last pass arrived
    bool finished;
};

void startImage(png_structp png, png_infop info) {
    auto* target = static_cast<ProgressiveTarget*>(png_get_progressive_ptr(png));
    requestRgba(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4 || target->rowBytes < std::size_t{width} * 4)
        png_error(png, "unexpected row layout");
    target->height = png_get_image_height(png, info);
    target->lastPass = png_get_interlace_type(png, info) == PNG_INTERLACE_NONE ? 0 : 6;
}

void storeRow(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass) {
    auto* target = static_cast<ProgressiveTarget*>(png_get_progressive_ptr(png));
    // Interlaced passes deliver only some pixels of a row; combining keeps the others.
    if (row != nullptr && rowNumber < target->height)
        png_progressive_combine_row(png, target->pixels + rowNumber * target->rowBytes, row);
    // Compressed data that ends cleanly before the last row still reaches the end chunk.
    if (pass == target->lastPass && rowNumber + 1 == target->height)
        target->lastRowSeen = true;
}

void finishImage(png_structp png, png_infop) {
    static_cast<ProgressiveTarget*>(png_get_progressive_ptr(png))->finished = true;
}

} // namespace

bool PngCodec::hasSignature(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<ImageHeader> PngCodec::readHeader(std::span<const std::uint8_t> bytes) noexcept {
    if (!hasSignature(bytes))
        return std::nullopt;
    MemoryBudget budget{decoderMemoryBound(bytes.size(), 0)};
    png_structp png = makeReader(budget);
    if (png == nullptr)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    ImageHeader header;
    volatile bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, readFromMemory);
        png_read_info(png, info);
        header.width = static_cast<std::int32_t>(png_get_image_width(png, info));
        header.height = static_cast<std::int32_t>(png_get_image_height(png, info));
        header.hasAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                          png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        ok = header.width > 0 && header.height > 0;
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return ok ? std::optional<ImageHeader>(header) : std::nullopt;
}

bool PngCodec::decode(std::span<const std::uint8_t> bytes, std::uint8_t* pixels,
                      std::size_t rowBytes) noexcept {
    if (!hasSignature(bytes) || pixels == nullptr)
        return false;
    // The pixels are the caller's; the budget is for libpng's own rows and tables.
    MemoryBudget budget{decoderMemoryBound(bytes.size(), 0)};
    png_structp png = makeReader(budget);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    ProgressiveTarget target{pixels, rowBytes, 0, 0, false, false};
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        // The progressive reader hands over each row as soon as its data arrived, so a cut-off
        // file keeps every row it holds (the sequential reader wants whole data chunks).
        png_set_progressive_read_fn(png, &target, startImage, storeRow, finishImage);
        png_process_data(png, info, const_cast<png_bytep>(bytes.data()), bytes.size());
    }
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return target.finished && target.lastRowSeen;
}

bool PngCodec::encode(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                      std::size_t rowBytes, bool keepAlpha, std::vector<std::uint8_t>& out) {
    if (pixels == nullptr || width <= 0 || height <= 0 || rowBytes < std::size_t(width) * 4)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failSilently, ignoreWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    out.clear();
    volatile bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, writeToVector, flushNothing);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     keepAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        if (!keepAlpha)
            png_set_filler(png, 0, PNG_FILLER_AFTER); // drops the fourth byte of every pixel
        for (std::int32_t y = 0; y < height; ++y)
            png_write_row(png, pixels + std::size_t(y) * rowBytes);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return ok;
}

} // namespace Toolkit

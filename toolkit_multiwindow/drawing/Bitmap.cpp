#include "toolkit_multiwindow/drawing/Bitmap.h"

#include "platform/FileData.h"
#include "platform/Utf.h"
#include "toolkit_multiwindow/drawing/ImageDecoder.h"
#include "toolkit_multiwindow/drawing/ImageHeader.h"
#include "toolkit_multiwindow/drawing/PngCodec.h"
#include "toolkit_multiwindow/graphics/DrawingConstants.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Toolkit {

using drawing::AlphaType;
using drawing::ColorType;

struct Bitmap::PixelMemory {
    struct Free {
        void operator()(std::uint8_t* p) const noexcept { std::free(p); }
    };
    // calloc: large blocks come as fresh zero pages, so zero-filled pixels cost no writes.
    std::unique_ptr<std::uint8_t, Free> bytes;
    std::size_t size = 0;
    // The premultiplied copy of an unpremultiplied bitmap; shared, like the pixels, by copies.
    std::unique_ptr<std::uint8_t[]> premultiplied;
};

namespace {

constexpr int kRgba = static_cast<int>(ColorType::RGBA8888);
constexpr int kAlpha8 = static_cast<int>(ColorType::Alpha8);
constexpr int kOpaque = static_cast<int>(AlphaType::Opaque);
constexpr int kPremul = static_cast<int>(AlphaType::Premul);
constexpr int kUnpremul = static_cast<int>(AlphaType::Unpremul);
constexpr std::int64_t kMaxFileBytes = kMaxPictureFileBytes;

// x * a / 255, rounded, exact for all 8-bit inputs.
std::uint8_t multiply255(unsigned x, unsigned a) {
    const unsigned product = x * a + 128;
    return static_cast<std::uint8_t>((product + (product >> 8)) >> 8);
}

std::uint8_t unpremultiply(unsigned c, unsigned a) {
    if (a == 0)
        return 0;
    const unsigned value = (c * 255 + a / 2) / a;
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

void premultiplyRow(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned a = in[3];
        out[0] = multiply255(in[0], a);
        out[1] = multiply255(in[1], a);
        out[2] = multiply255(in[2], a);
        out[3] = static_cast<std::uint8_t>(a);
    }
}

// Bounded whole-file read: a file above the cap is refused before reading.
bool readPictureFile(const char* path, std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxFileBytes;
    if (ok) {
        try {
            bytes.resize(static_cast<std::size_t>(status.st_size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

} // namespace

Bitmap::Bitmap() noexcept = default;

Bitmap::Bitmap(const Bitmap& other) noexcept
    : Shared(other), memory(other.memory), widthInPixels(other.widthInPixels),
      heightInPixels(other.heightInPixels), colorTypeValue(other.colorTypeValue),
      alphaTypeValue(other.alphaTypeValue), scaleValue(other.scaleValue) {}

Bitmap& Bitmap::operator=(const Bitmap& other) noexcept {
    // The shared state (count and weak cell) stays this object's own.
    memory = other.memory;
    widthInPixels = other.widthInPixels;
    heightInPixels = other.heightInPixels;
    colorTypeValue = other.colorTypeValue;
    alphaTypeValue = other.alphaTypeValue;
    scaleValue = other.scaleValue;
    return *this;
}

Bitmap::~Bitmap() = default;

bool Bitmap::validScale(float scale) {
    return std::isfinite(scale) && scale > 0.0f;
}

void Bitmap::reset() {
    memory.reset();
    widthInPixels = heightInPixels = 0;
    colorTypeValue = alphaTypeValue = 0;
}

bool Bitmap::allocate(int width, int height, int colorType, int alphaType) {
    if (width <= 0 || height <= 0)
        return false;
    const std::int64_t bytesPerPixel = colorType == kAlpha8 ? 1 : 4;
    const std::int64_t rowLength = std::int64_t{width} * bytesPerPixel;
    const std::int64_t total = rowLength * std::int64_t{height};
    if (rowLength > std::numeric_limits<std::int32_t>::max() || total > kMaxPixelBytes)
        return false;
    auto fresh = std::make_shared<PixelMemory>();
    fresh->bytes.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(total), 1)));
    if (!fresh->bytes)
        return false;
    fresh->size = static_cast<std::size_t>(total);
    memory = std::move(fresh);
    widthInPixels = width;
    heightInPixels = height;
    colorTypeValue = colorType;
    alphaTypeValue = alphaType;
    return true;
}

bool Bitmap::init(int width, int height, int colorType, int alphaType, float scale) {
    reset();
    if (!validScale(scale))
        return false;
    scaleValue = scale;
    if (colorType != kRgba && colorType != kAlpha8)
        return false;
    if (alphaType < kOpaque || alphaType > kUnpremul)
        return false;
    // Coverage bytes carry no colour to premultiply.
    if (colorType == kAlpha8 && alphaType == kUnpremul)
        alphaType = kPremul;
    try {
        return allocate(width, height, colorType, alphaType);
    } catch (const std::bad_alloc&) {
        reset();
        return false;
    }
}

bool Bitmap::initFromFile(const char* path, float scale) {
    reset();
    if (!validScale(scale))
        return false;
    scaleValue = scale;
    if (path == nullptr)
        return false;
    std::vector<std::uint8_t> bytes;
    try {
        if (!readPictureFile(path, bytes))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return decode(bytes.data(), bytes.size(), scale);
}

bool Bitmap::initFromData(const void* data, int size, float scale) {
    reset();
    if (!validScale(scale))
        return false;
    scaleValue = scale;
    if (data == nullptr || size <= 0)
        return false;
    return decode(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size), scale);
}

bool Bitmap::decode(const std::uint8_t* data, std::size_t size, float scale) {
    scaleValue = scale;
    if (size > static_cast<std::size_t>(kMaxFileBytes))
        return false;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto header = ImageDecoder::readHeader(bytes);
    if (!header || !header->fitsPixelCap())
        return false;
    try {
        if (!allocate(header->width, header->height, kRgba, header->hasAlpha ? kUnpremul : kOpaque))
            return false;
    } catch (const std::bad_alloc&) {
        reset();
        return false;
    }
    // A picture decoded scaled down keeps its logical size.
    scaleValue = scale / static_cast<float>(header->shrink);
    // A partial decode keeps its memory: the rows decoded so far stay visible.
    return ImageDecoder::decode(bytes, memory->bytes.get(), static_cast<std::size_t>(rowBytes()));
}

bool Bitmap::encodePng(std::vector<std::uint8_t>& out) const {
    if (!memory)
        return false;
    try {
        const auto width = static_cast<std::size_t>(widthInPixels);
        const std::size_t packed = width * 4;
        std::vector<std::uint8_t> rows(packed * static_cast<std::size_t>(heightInPixels));
        const std::uint8_t* source = memory->bytes.get();
        const auto stride = static_cast<std::size_t>(rowBytes());
        for (int y = 0; y < heightInPixels; ++y) {
            const std::uint8_t* in = source + static_cast<std::size_t>(y) * stride;
            std::uint8_t* out8 = rows.data() + static_cast<std::size_t>(y) * packed;
            for (std::size_t x = 0; x < width; ++x) {
                std::uint8_t* px = out8 + x * 4;
                if (colorTypeValue == kAlpha8) {
                    px[0] = px[1] = px[2] = 0;
                    px[3] = in[x];
                } else if (alphaTypeValue == kPremul) {
                    const unsigned a = in[x * 4 + 3];
                    px[0] = unpremultiply(in[x * 4], a);
                    px[1] = unpremultiply(in[x * 4 + 1], a);
                    px[2] = unpremultiply(in[x * 4 + 2], a);
                    px[3] = static_cast<std::uint8_t>(a);
                } else {
                    std::memcpy(px, in + x * 4, 4);
                }
            }
        }
        const bool keepAlpha = !(colorTypeValue == kRgba && alphaTypeValue == kOpaque);
        return PngCodec::encode(rows.data(), widthInPixels, heightInPixels, packed, keepAlpha, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool Bitmap::saveToFile(const char* path) const {
    if (path == nullptr || !memory)
        return false;
    std::vector<std::uint8_t> png;
    if (!encodePng(png))
        return false;
    try {
        const auto widePath = platform::utf8ToWide(path);
        if (!widePath)
            return false;
        return platform::writeFileDataAtomically(
            *widePath, std::span<const char>(reinterpret_cast<const char*>(png.data()), png.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Bitmap::fillColor(std::uint32_t argb) {
    if (!memory)
        return;
    const unsigned a = argb >> 24;
    if (colorTypeValue == kAlpha8) {
        std::memset(memory->bytes.get(), static_cast<int>(a), memory->size);
    } else {
        std::uint8_t px[4] = {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                              static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(a)};
        if (alphaTypeValue == kPremul)
            premultiplyRow(px, px, 1);
        else if (alphaTypeValue == kOpaque)
            px[3] = 255;
        std::uint8_t* p = memory->bytes.get();
        for (std::size_t i = 0; i < memory->size; i += 4)
            std::memcpy(p + i, px, 4);
    }
    notifyPixelsChanged();
}

void* Bitmap::pixels() {
    if (!memory)
        return nullptr;
    notifyPixelsChanged();
    return memory->bytes.get();
}

const void* Bitmap::pixels() const {
    return memory ? memory->bytes.get() : nullptr;
}

void Bitmap::notifyPixelsChanged() {
    if (memory)
        memory->premultiplied.reset();
}

float Bitmap::width() const {
    return static_cast<float>(widthInPixels) / scaleValue;
}

float Bitmap::height() const {
    return static_cast<float>(heightInPixels) / scaleValue;
}

int Bitmap::bytesPerPixel() const {
    if (colorTypeValue == kAlpha8)
        return 1;
    return colorTypeValue == kRgba ? 4 : 0;
}

int Bitmap::rowBytes() const {
    return widthInPixels * bytesPerPixel();
}

std::uint32_t Bitmap::color(int x, int y) const {
    if (!memory || x < 0 || y < 0 || x >= widthInPixels || y >= heightInPixels)
        return 0;
    const std::uint8_t* row =
        memory->bytes.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes());
    if (colorTypeValue == kAlpha8)
        return std::uint32_t{row[x]} << 24;
    const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
    unsigned r = p[0], g = p[1], b = p[2];
    const unsigned a = p[3];
    if (alphaTypeValue == kPremul) {
        r = unpremultiply(r, a);
        g = unpremultiply(g, a);
        b = unpremultiply(b, a);
    }
    return (a << 24) | (r << 16) | (g << 8) | b;
}

const std::uint8_t* Bitmap::premultipliedPixels() const {
    if (!memory || colorTypeValue != kRgba)
        return nullptr;
    if (alphaTypeValue != kUnpremul)
        return memory->bytes.get();
    if (!memory->premultiplied) {
        memory->premultiplied.reset(new (std::nothrow) std::uint8_t[memory->size]);
        if (!memory->premultiplied)
            return nullptr;
        const auto stride = static_cast<std::size_t>(rowBytes());
        for (int y = 0; y < heightInPixels; ++y)
            premultiplyRow(memory->bytes.get() + static_cast<std::size_t>(y) * stride,
                           memory->premultiplied.get() + static_cast<std::size_t>(y) * stride, widthInPixels);
    }
    return memory->premultiplied.get();
}

} // namespace Toolkit

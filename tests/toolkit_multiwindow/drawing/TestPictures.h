#pragma once
// Pictures for the decoder tests, made by our own calls into libpng, libjpeg and libwebp, with
// the R, G, B, A values a reader should give for them.

#include <png.h>
#include <webp/encode.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace drawing_test {

using Bytes = std::vector<std::uint8_t>;

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// A busy deterministic pattern (for lossless formats).
inline Rgba busyPixel(int x, int y) {
    return {static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 29),
            static_cast<std::uint8_t>((x * 13) ^ (y * 7)), static_cast<std::uint8_t>(x * 17 + y * 3 + 40)};
}

// A smooth pattern (for lossy formats), opaque.
inline Rgba smoothPixel(int x, int y, int width, int height) {
    return {static_cast<std::uint8_t>(x * 255 / (width - 1)),
            static_cast<std::uint8_t>(y * 255 / (height - 1)), static_cast<std::uint8_t>(128), 255};
}

inline Bytes packRgba(int width, int height, const std::function<Rgba(int, int)>& pixel) {
    Bytes out(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            std::memcpy(&out[static_cast<size_t>((y * width + x) * 4)], &p, 4);
        }
    return out;
}

// --- PNG -------------------------------------------------------------------------------------

struct PngPicture {
    int colorType;
    int bitDepth;
    bool interlaced;
    bool transparencyEntry; // tRNS for palette or grey
};

inline void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

constexpr Rgba kPalette[4] = {{200, 10, 10, 255}, {10, 200, 10, 128}, {10, 10, 200, 0}, {250, 250, 0, 60}};

inline int greyValue(int x, int y) {
    return (x * 16 + y * 8) & 255;
}
inline int paletteIndex(int x, int y) {
    return (x + 2 * y) % 4;
}

// What the reader must give for the picture: 8-bit R, G, B, A, unpremultiplied.
inline Rgba expectedPngPixel(const PngPicture& picture, int x, int y) {
    const Rgba busy = busyPixel(x, y);
    switch (picture.colorType) {
    case PNG_COLOR_TYPE_GRAY: {
        if (picture.bitDepth == 1) {
            const std::uint8_t v = ((x + y) & 1) != 0 ? 255 : 0;
            return {v, v, v, 255};
        }
        const auto g = static_cast<std::uint8_t>(greyValue(x, y));
        const std::uint8_t a = picture.transparencyEntry && g == 0 ? 0 : 255;
        return {g, g, g, a};
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const auto g = static_cast<std::uint8_t>(greyValue(x, y));
        return {g, g, g, busy.a};
    }
    case PNG_COLOR_TYPE_PALETTE: {
        Rgba p = kPalette[paletteIndex(x, y)];
        if (!picture.transparencyEntry)
            p.a = 255;
        return p;
    }
    case PNG_COLOR_TYPE_RGB:
        return {busy.r, busy.g, busy.b, 255};
    default:
        return busy;
    }
}

inline Bytes makePng(const PngPicture& picture, int width, int height) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendToBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 picture.bitDepth, picture.colorType,
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (picture.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color colours[4];
        png_byte alphas[4];
        for (int i = 0; i < 4; ++i) {
            colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
            alphas[i] = kPalette[i].a;
        }
        png_set_PLTE(png, info, colours, 4);
        if (picture.transparencyEntry)
            png_set_tRNS(png, info, alphas, 4, nullptr);
    } else if (picture.colorType == PNG_COLOR_TYPE_GRAY && picture.transparencyEntry) {
        png_color_16 transparent{};
        transparent.gray = 0;
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<Bytes> rows(static_cast<size_t>(height), Bytes(rowBytes, 0));
    for (int y = 0; y < height; ++y) {
        Bytes& row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const Rgba busy = busyPixel(x, y);
            const auto g = static_cast<std::uint8_t>(greyValue(x, y));
            std::vector<std::uint8_t> samples;
            switch (picture.colorType) {
            case PNG_COLOR_TYPE_GRAY:
                samples = {g};
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                samples = {g, busy.a};
                break;
            case PNG_COLOR_TYPE_RGB:
                samples = {busy.r, busy.g, busy.b};
                break;
            case PNG_COLOR_TYPE_RGB_ALPHA:
                samples = {busy.r, busy.g, busy.b, busy.a};
                break;
            default:
                break;
            }
            if (picture.colorType == PNG_COLOR_TYPE_PALETTE) {
                const int index = paletteIndex(x, y);
                const int perByte = 8 / picture.bitDepth;
                const int shift = 8 - picture.bitDepth * (x % perByte + 1);
                row[static_cast<size_t>(x / perByte)] |= static_cast<std::uint8_t>(index << shift);
            } else if (picture.bitDepth == 1) {
                if (((x + y) & 1) != 0)
                    row[static_cast<size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else if (picture.bitDepth == 16) {
                for (size_t s = 0; s < samples.size(); ++s) {
                    // 257 * v scales back to v exactly; big-endian as the file stores it.
                    row[(static_cast<size_t>(x) * samples.size() + s) * 2] = samples[s];
                    row[(static_cast<size_t>(x) * samples.size() + s) * 2 + 1] = samples[s];
                }
            } else {
                std::memcpy(&row[static_cast<size_t>(x) * samples.size()], samples.data(), samples.size());
            }
        }
    }
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
            png_write_row(png, rows[static_cast<size_t>(y)].data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// --- JPEG ------------------------------------------------------------------------------------

// The arithmetic kinds are colour pictures coded as the baseline and progressive ones, with
// arithmetic instead of Huffman coding.
enum class JpegKind { Baseline, Progressive, Grey, AdobeCmyk, ArithmeticSequential, ArithmeticProgressive };

// A progressive scan script of `scans` scans (2 to 252) for three components: the DC in two
// steps, then the AC coefficients of each component in bands; past one scan per coefficient, the
// first ones of the first component come in two steps.
inline std::vector<jpeg_scan_info> progressiveScript(int scans) {
    std::vector<jpeg_scan_info> script;
    script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 1});
    script.push_back({3, {0, 1, 2, 0}, 0, 0, 1, 0});
    const int acScans = scans - 2;
    const int twoStep = std::max(0, acScans - 189);
    const int single = acScans - twoStep; // at most 63 a component
    for (int c = 0; c < 3; ++c) {
        const int bands = single / 3 + (c < single % 3 ? 1 : 0);
        for (int b = 0; b < bands; ++b) {
            const bool refined = c == 0 && b < twoStep;
            script.push_back({1, {c, 0, 0, 0}, 1 + b * 63 / bands, (b + 1) * 63 / bands, 0, refined ? 1 : 0});
        }
    }
    for (int b = 0; b < twoStep; ++b)
        script.push_back({1, {0, 0, 0, 0}, 1 + b, 1 + b, 1, 0});
    return script;
}

// `scans` above 0 gives a colour progressive picture that many scans. `pixel` gives the colour
// (its alpha unused). `restartRows` above 0 puts a restart marker after that many rows of blocks
// (cjpeg -restart); `fullChroma` keeps the colour at full size (cjpeg -sample 1x1).
inline Bytes makeJpegOf(JpegKind kind, int width, int height, const std::function<Rgba(int, int)>& pixel,
                        int quality = 95, int scans = 0, int restartRows = 0, bool fullChroma = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    int components = 3;
    info.in_color_space = JCS_RGB;
    if (kind == JpegKind::Grey) {
        components = 1;
        info.in_color_space = JCS_GRAYSCALE;
    } else if (kind == JpegKind::AdobeCmyk) {
        components = 4;
        info.in_color_space = JCS_CMYK;
    }
    info.input_components = components;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (kind == JpegKind::Progressive || kind == JpegKind::ArithmeticProgressive)
        jpeg_simple_progression(&info);
    info.arith_code = kind == JpegKind::ArithmeticSequential || kind == JpegKind::ArithmeticProgressive;
    info.restart_in_rows = restartRows;
    if (fullChroma)
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    const std::vector<jpeg_scan_info> script = progressiveScript(std::max(scans, 2));
    if (scans > 0) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<size_t>(width * components));
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(x, y);
            std::uint8_t* out = &row[static_cast<size_t>(x * components)];
            if (kind == JpegKind::Grey) {
                out[0] = p.r;
            } else if (kind == JpegKind::AdobeCmyk) {
                // Inverted, as Adobe stores it, with no black: R = C' * K' / 255 with K' = 255.
                out[0] = p.r;
                out[1] = p.g;
                out[2] = p.b;
                out[3] = 255;
            } else {
                out[0] = p.r;
                out[1] = p.g;
                out[2] = p.b;
            }
        }
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&info, &rowPointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

inline Bytes makeJpeg(JpegKind kind, int width, int height, int quality = 95, int scans = 0) {
    return makeJpegOf(
        kind, width, height, [&](int x, int y) { return smoothPixel(x, y, width, height); }, quality, scans);
}

// From `top` in the first row to `bottom` in the last, as ImageMagick's "gradient:" draws it.
inline Rgba verticalGradient(Rgba top, Rgba bottom, int y, int height) {
    const auto mix = [&](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * double(y) / (height - 1)));
    };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
}

inline Rgba expectedJpegPixel(JpegKind kind, int x, int y, int width, int height) {
    Rgba p = smoothPixel(x, y, width, height);
    if (kind == JpegKind::Grey)
        p.g = p.b = p.r;
    return p;
}

// --- WebP ------------------------------------------------------------------------------------

enum class WebpKind { Lossy, LossyWithAlpha, Lossless, Animated };

inline Bytes webpFromEncoder(std::uint8_t* data, size_t size) {
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

inline void appendLe(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void appendChunk(Bytes& out, const char* tag, const Bytes& payload) {
    out.insert(out.end(), tag, tag + 4);
    appendLe(out, static_cast<std::uint32_t>(payload.size()), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2 != 0)
        out.push_back(0);
}

// An animation of two lossless frames put together by hand (no muxer needed): the first frame is
// the busy pattern, `frameWidth` by `frameHeight` at (`x`, `y`) (even), the second the inverse
// pattern of that size at the origin.
inline Bytes makeAnimatedWebpOnCanvas(int width, int height, int frameWidth, int frameHeight, int x, int y) {
    Bytes payload;
    payload.insert(payload.end(), {'W', 'E', 'B', 'P'});
    Bytes header;
    header.push_back(0x10 | 0x02); // alpha, animation
    appendLe(header, 0, 3);
    appendLe(header, static_cast<std::uint32_t>(width - 1), 3);
    appendLe(header, static_cast<std::uint32_t>(height - 1), 3);
    appendChunk(payload, "VP8X", header);
    Bytes animation;
    appendLe(animation, 0, 4); // background colour
    appendLe(animation, 0, 2); // loop forever
    appendChunk(payload, "ANIM", animation);
    for (int frame = 0; frame < 2; ++frame) {
        const int w = frameWidth;
        const int h = frameHeight;
        Bytes rgba = packRgba(w, h, [&](int px, int py) {
            Rgba p = busyPixel(px, py);
            if (frame == 1)
                p = {static_cast<std::uint8_t>(255 - p.r), static_cast<std::uint8_t>(255 - p.g),
                     static_cast<std::uint8_t>(255 - p.b), p.a};
            return p;
        });
        std::uint8_t* encoded = nullptr;
        const size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &encoded);
        const Bytes still = webpFromEncoder(encoded, size);
        Bytes anmf;
        appendLe(anmf, static_cast<std::uint32_t>(frame == 0 ? x / 2 : 0), 3);
        appendLe(anmf, static_cast<std::uint32_t>(frame == 0 ? y / 2 : 0), 3);
        appendLe(anmf, static_cast<std::uint32_t>(w - 1), 3);
        appendLe(anmf, static_cast<std::uint32_t>(h - 1), 3);
        appendLe(anmf, 100, 3);                                   // duration in ms
        anmf.push_back(0x02);                                     // no blending, no disposal
        anmf.insert(anmf.end(), still.begin() + 12, still.end()); // the VP8L chunk of the still
        appendChunk(payload, "ANMF", anmf);
    }
    Bytes out{'R', 'I', 'F', 'F'};
    appendLe(out, static_cast<std::uint32_t>(payload.size()), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline Bytes makeAnimatedWebp(int width, int height) {
    return makeAnimatedWebpOnCanvas(width, height, width, height, 0, 0);
}

inline Bytes makeWebp(WebpKind kind, int width, int height) {
    std::uint8_t* encoded = nullptr;
    switch (kind) {
    case WebpKind::Lossy: {
        const Bytes rgba =
            packRgba(width, height, [&](int x, int y) { return smoothPixel(x, y, width, height); });
        Bytes rgb;
        for (size_t i = 0; i < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + static_cast<long>(i),
                       rgba.begin() + static_cast<long>(i) + 3);
        const size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 95.0f, &encoded);
        return webpFromEncoder(encoded, size);
    }
    case WebpKind::LossyWithAlpha: {
        const Bytes rgba = packRgba(width, height, [&](int x, int y) {
            Rgba p = smoothPixel(x, y, width, height);
            p.a = static_cast<std::uint8_t>(x < width / 2 ? 255 : 64);
            return p;
        });
        const size_t size = WebPEncodeRGBA(rgba.data(), width, height, width * 4, 95.0f, &encoded);
        return webpFromEncoder(encoded, size);
    }
    case WebpKind::Lossless: {
        const Bytes rgba = packRgba(width, height, busyPixel);
        const size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &encoded);
        return webpFromEncoder(encoded, size);
    }
    case WebpKind::Animated:
        return makeAnimatedWebp(width, height);
    }
    return {};
}

inline Rgba expectedWebpPixel(WebpKind kind, int x, int y, int width, int height) {
    switch (kind) {
    case WebpKind::Lossy:
        return smoothPixel(x, y, width, height);
    case WebpKind::LossyWithAlpha: {
        Rgba p = smoothPixel(x, y, width, height);
        p.a = static_cast<std::uint8_t>(x < width / 2 ? 255 : 64);
        return p;
    }
    default:
        return busyPixel(x, y);
    }
}

// --- hand-made headers -----------------------------------------------------------------------

inline std::uint32_t crc32Of(const std::uint8_t* data, size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void appendBe(Bytes& out, std::uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A PNG that claims the given size but carries a single empty data chunk.
inline Bytes pngClaimingSize(std::uint32_t width, std::uint32_t height) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr{'I', 'H', 'D', 'R'};
    appendBe(ihdr, width);
    appendBe(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    appendBe(out, 13);
    out.insert(out.end(), ihdr.begin(), ihdr.end());
    appendBe(out, crc32Of(ihdr.data(), ihdr.size()));
    const Bytes idat{'I', 'D', 'A', 'T', 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    appendBe(out, static_cast<std::uint32_t>(idat.size() - 4));
    out.insert(out.end(), idat.begin(), idat.end());
    appendBe(out, crc32Of(idat.data(), idat.size()));
    return out;
}

// An 8-bit R, G, B, A PNG whose compressed data is `raw` (filtered rows) as stored deflate blocks
// with a correct checksum, so that it ends cleanly wherever `raw` ends.
inline Bytes pngOfRawRows(std::uint32_t width, std::uint32_t height, bool interlaced, const Bytes& raw) {
    Bytes idat{'I', 'D', 'A', 'T', 0x78, 0x01};
    std::size_t offset = 0;
    do {
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(raw.size() - offset, 65535));
        const bool last = offset + length == raw.size();
        idat.push_back(last ? 1 : 0);
        idat.insert(idat.end(),
                    {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                     static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)});
        idat.insert(idat.end(), raw.begin() + static_cast<long>(offset),
                    raw.begin() + static_cast<long>(offset + length));
        offset += length;
    } while (offset < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    appendBe(idat, (b << 16) | a);

    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr{'I', 'H', 'D', 'R'};
    appendBe(ihdr, width);
    appendBe(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    for (const Bytes* chunk : {&ihdr, &idat}) {
        appendBe(out, static_cast<std::uint32_t>(chunk->size() - 4));
        out.insert(out.end(), chunk->begin(), chunk->end());
        appendBe(out, crc32Of(chunk->data(), chunk->size()));
    }
    const Bytes iend{'I', 'E', 'N', 'D'};
    appendBe(out, 0);
    out.insert(out.end(), iend.begin(), iend.end());
    appendBe(out, crc32Of(iend.data(), iend.size()));
    return out;
}

// Unfiltered rows of `width` opaque red pixels.
inline void appendRedRows(Bytes& raw, std::uint32_t width, std::uint32_t rows) {
    for (std::uint32_t y = 0; y < rows; ++y) {
        raw.push_back(0); // no filter
        for (std::uint32_t x = 0; x < width; ++x)
            raw.insert(raw.end(), {255, 0, 0, 255});
    }
}

// A PNG whose compressed data ends cleanly after `rowsPresent` of its rows, every present pixel
// opaque red.
inline Bytes pngEndingAfterRows(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPresent) {
    Bytes raw;
    appendRedRows(raw, width, rowsPresent);
    return pngOfRawRows(width, height, false, raw);
}

// An interlaced PNG whose compressed data ends cleanly after its `passesPresent` first passes
// (of seven), every present pixel opaque red.
inline Bytes interlacedPngEndingAfterPass(std::uint32_t width, std::uint32_t height, int passesPresent) {
    // Adam7: where each pass starts and how far apart its pixels and rows are.
    constexpr std::uint32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0}, kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
    constexpr std::uint32_t kStepX[7] = {8, 8, 4, 4, 2, 2, 1}, kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
    Bytes raw;
    for (int pass = 0; pass < passesPresent; ++pass) {
        const std::uint32_t columns =
            width > kStartX[pass] ? (width - kStartX[pass] + kStepX[pass] - 1) / kStepX[pass] : 0;
        const std::uint32_t rows =
            height > kStartY[pass] ? (height - kStartY[pass] + kStepY[pass] - 1) / kStepY[pass] : 0;
        if (columns > 0) // an empty pass has no rows at all
            appendRedRows(raw, columns, rows);
    }
    return pngOfRawRows(width, height, true, raw);
}

// A JPEG that stops after its `scansKept` first scans (cut at the next start-of-scan marker) or,
// with `cutInsideScan`, halfway into that scan's data, and then ends with a proper end marker.
inline Bytes jpegEndingEarly(const Bytes& whole, int scansKept, bool cutInsideScan) {
    int scans = 0;
    std::size_t cut = whole.size();
    for (std::size_t i = 2; i + 1 < whole.size(); ++i) {
        if (whole[i] != 0xff || whole[i + 1] != 0xda)
            continue;
        if (++scans <= scansKept)
            continue;
        cut = i;
        break;
    }
    if (cutInsideScan) {
        std::size_t start = 0, scan = 0;
        for (std::size_t i = 2; i + 1 < whole.size() && start == 0; ++i)
            if (whole[i] == 0xff && whole[i + 1] == 0xda && ++scan == static_cast<std::size_t>(scansKept))
                start = i;
        cut = start + (whole.size() - start) / 2;
        if (whole[cut - 1] == 0xff)
            --cut;
    }
    Bytes out(whole.begin(), whole.begin() + static_cast<long>(cut));
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

// The JPEG with the size in its frame header replaced: the scans still hold the old picture.
inline Bytes jpegClaimingSize(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return jpeg;
}

} // namespace drawing_test

#pragma once
// libjpeg's input from one file in memory, as jpeg_mem_src gives it, that also tells when an
// arithmetic-coded scan ran out of data before it ran out of blocks.
//
// An arithmetic coder may end a scan's data early: the encoder drops the zero bytes at its end, and
// the decoder reads zeros in their place once it meets the next marker. So a file cut inside a scan
// and closed with an end marker decodes without a warning, the rest of the scan being whatever
// zeros decode to. This source hands the file over scan by scan and, after each arithmetic scan's
// data, gives those zeros itself while the decoder is still inside the scan: it counts them and
// notes the block row where they began. The reader judges from that (JpegCodec.cpp). A file that
// ends without an end marker gets one, with libjpeg's warning JWRN_JPEG_EOF, as jpeg_mem_src does.
//
// Zeros come in steps of kPaddingStep bytes, up to kMaxPadding for one scan; past that the decoder
// meets the marker and fills in the rest itself. Nothing is allocated or copied.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include <jpeglib.h>

namespace Toolkit {

class JpegScanSource {
  public:
    static constexpr std::size_t kPaddingStep = 32;
    // Above what a true scan can take: a DC refinement costs a bit per block, and the largest
    // picture of several scans, 16 Mpx in four full components, has 1,048,576 blocks (128 KiB).
    static constexpr std::size_t kMaxPadding = std::size_t{1} << 18;

    explicit JpegScanSource(std::span<const std::uint8_t> file) noexcept;
    JpegScanSource(const JpegScanSource&) = delete;
    JpegScanSource& operator=(const JpegScanSource&) = delete;

    // Becomes `info`'s source; this object must outlive the decompressor's reading.
    void attach(jpeg_decompress_struct& info) noexcept;

    // The block row (iMCU row) of the scan in which the decoder first took zeros, or -1.
    long firstPaddedRow() const noexcept { return paddedRow; }
    // The most zeros one scan took, in whole steps, leaving out DC refinement scans: their bits
    // have a fixed probability, so a flat area's bits are zeros that an encoder drops, however many.
    std::size_t largestPadding() const noexcept { return largest; }
    // The same, each less two bits for every block (of the picture's full-size grid) from where the
    // scan's zeros began to its end, since a band or refinement that is zero over the smooth rest of
    // a picture takes the more zeros, the more blocks are left; and leaving out scans whose data
    // ended in their first block row: a band or refinement zero over the whole picture is only zeros
    // to its encoder, a byte or two of data, then up to 1,536 bytes of zeros in a 1024 x 768
    // gradient, more in larger pictures.
    std::size_t largestPaddingBeyondBlocks() const noexcept { return largestBeyond; }
    // A scan wanted more than kMaxPadding zeros.
    bool paddingExhausted() const noexcept { return exhausted; }

  private:
    static void initSource(j_decompress_ptr) noexcept;
    static boolean fillInputBuffer(j_decompress_ptr info) noexcept;
    static void skipInputData(j_decompress_ptr info, long count) noexcept;
    static void termSource(j_decompress_ptr) noexcept;

    // Where the next piece of the file ends: after the data of the next scan of an arithmetic-coded
    // picture, else at the end of the file.
    std::size_t pieceEnd() noexcept;

    jpeg_source_mgr manager{};
    std::span<const std::uint8_t> file;
    std::size_t next = 0;
    bool arithmetic = false;
    // The last piece ended an arithmetic scan's data.
    bool padding = false;
    std::size_t padded = 0;
    bool scanPaddedFromStart = false;
    std::size_t blocksLeft = 0;
    std::size_t largest = 0;
    std::size_t largestBeyond = 0;
    long paddedRow = -1;
    bool exhausted = false;
};

} // namespace Toolkit

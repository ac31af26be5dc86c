// Replays the picture readers' fuzz entries over seeds from our own encoders plus a bounded
// number of deterministic mutations of each (byte flips, boundary values, cuts, spliced and
// repeated runs, inflated sizes). The checks are the sanitizers': in the ASan tree any overflow,
// leak or undefined behaviour fails the run. Inputs that once crashed belong in kRegressions.

#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/PictureFuzzTargets.h"

#include "TestPictures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace decoder_fuzz_replay_test {

using drawing_test::Bytes;
using Entry = int (*)(const std::uint8_t*, std::size_t);

constexpr int kMutationsPerSeed = 150;

// A small deterministic generator, so every run replays the same inputs.
class Mutator {
  public:
    explicit Mutator(std::uint32_t seed) : state(seed * 2654435761u + 1) {}

    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }

    Bytes mutate(const Bytes& seed) {
        Bytes out = seed;
        const int steps = 1 + static_cast<int>(below(4));
        for (int s = 0; s < steps && !out.empty(); ++s) {
            const std::size_t at = below(out.size());
            switch (below(7)) {
            case 0: // flip one bit
                out[at] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
            case 1: { // a boundary value
                static constexpr std::uint8_t kValues[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
                out[at] = kValues[below(sizeof kValues)];
                break;
            }
            case 2: // cut
                out.resize(at);
                break;
            case 3: { // repeat a run
                const std::size_t length = 1 + below(std::min<std::size_t>(64, out.size() - at));
                const Bytes run(out.begin() + static_cast<long>(at),
                                out.begin() + static_cast<long>(at + length));
                out.insert(out.begin() + static_cast<long>(below(out.size())), run.begin(), run.end());
                break;
            }
            case 4: // drop a run
                out.erase(out.begin() + static_cast<long>(at),
                          out.begin() +
                              static_cast<long>(at + std::min<std::size_t>(1 + below(32), out.size() - at)));
                break;
            case 5: // inflate a size-like field in the header area
                if (out.size() > 32) {
                    const std::size_t field = 12 + below(20);
                    out[field] = 0xff;
                    out[field + 1] = static_cast<std::uint8_t>(next());
                }
                break;
            default: // random byte
                out[at] = static_cast<std::uint8_t>(next());
                break;
            }
        }
        return out;
    }

  private:
    std::uint32_t state;
};

struct Seed {
    std::string name;
    Bytes bytes;
    Entry entry;
};

std::vector<Seed> seeds() {
    std::vector<Seed> out;
    const struct {
        const char* name;
        drawing_test::PngPicture picture;
    } pngs[] = {
        {"png-rgba8", {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false}},
        {"png-rgb16", {PNG_COLOR_TYPE_RGB, 16, false, false}},
        {"png-grey1", {PNG_COLOR_TYPE_GRAY, 1, false, false}},
        {"png-palette2-trns", {PNG_COLOR_TYPE_PALETTE, 2, false, true}},
        {"png-grey-alpha16-interlaced", {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, false}},
    };
    for (const auto& png : pngs)
        out.push_back(
            {png.name, drawing_test::makePng(png.picture, 19, 13), Toolkit::PictureFuzzTargets::png});
    out.push_back({"jpeg-baseline", drawing_test::makeJpeg(drawing_test::JpegKind::Baseline, 24, 16, 80),
                   Toolkit::PictureFuzzTargets::jpeg});
    out.push_back({"jpeg-progressive",
                   drawing_test::makeJpeg(drawing_test::JpegKind::Progressive, 24, 16, 80),
                   Toolkit::PictureFuzzTargets::jpeg});
    out.push_back({"jpeg-grey", drawing_test::makeJpeg(drawing_test::JpegKind::Grey, 24, 16, 80),
                   Toolkit::PictureFuzzTargets::jpeg});
    out.push_back({"jpeg-cmyk", drawing_test::makeJpeg(drawing_test::JpegKind::AdobeCmyk, 24, 16, 80),
                   Toolkit::PictureFuzzTargets::jpeg});
    out.push_back({"webp-lossy", drawing_test::makeWebp(drawing_test::WebpKind::Lossy, 20, 14),
                   Toolkit::PictureFuzzTargets::webp});
    out.push_back({"webp-lossy-alpha", drawing_test::makeWebp(drawing_test::WebpKind::LossyWithAlpha, 20, 14),
                   Toolkit::PictureFuzzTargets::webp});
    out.push_back({"webp-lossless", drawing_test::makeWebp(drawing_test::WebpKind::Lossless, 20, 14),
                   Toolkit::PictureFuzzTargets::webp});
    out.push_back({"webp-animated", drawing_test::makeWebp(drawing_test::WebpKind::Animated, 20, 14),
                   Toolkit::PictureFuzzTargets::webp});
    out.push_back(
        {"png-bomb", drawing_test::pngClaimingSize(30000, 30000), Toolkit::PictureFuzzTargets::png});
    return out;
}

// Inputs that once broke a reader; each stays as a regression case.
const std::vector<Bytes> kRegressions = {
    {},
    {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
    {0xff, 0xd8, 0xff},
    {'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff, 'W', 'E', 'B', 'P'},
};

TEST(DecoderFuzzReplayTest, SeedsDecodeCompletely) {
    for (const Seed& seed : seeds()) {
        ASSERT_FALSE(seed.bytes.empty()) << seed.name;
        EXPECT_EQ(seed.entry(seed.bytes.data(), seed.bytes.size()), 0);
        Toolkit::Bitmap bitmap;
        const bool bomb = seed.name == "png-bomb";
        EXPECT_EQ(bitmap.initFromData(seed.bytes.data(), static_cast<int>(seed.bytes.size())), !bomb)
            << seed.name;
    }
}

TEST(DecoderFuzzReplayTest, MutationsNeverBreakAReader) {
    int inputs = 0;
    for (const Seed& seed : seeds()) {
        Mutator mutator(static_cast<std::uint32_t>(std::hash<std::string>{}(seed.name)));
        for (int i = 0; i < kMutationsPerSeed; ++i) {
            const Bytes input = mutator.mutate(seed.bytes);
            seed.entry(input.data(), input.size());
            Toolkit::PictureFuzzTargets::anyPicture(input.data(), input.size());
            ++inputs;
        }
    }
    for (const Bytes& input : kRegressions) {
        for (Entry entry : {Toolkit::PictureFuzzTargets::png, Toolkit::PictureFuzzTargets::jpeg,
                            Toolkit::PictureFuzzTargets::webp, Toolkit::PictureFuzzTargets::anyPicture})
            entry(input.data(), input.size());
        ++inputs;
    }
    RecordProperty("inputs", inputs);
    SUCCEED() << inputs << " inputs replayed";
}

} // namespace decoder_fuzz_replay_test

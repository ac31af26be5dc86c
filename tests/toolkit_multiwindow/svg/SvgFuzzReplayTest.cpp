// Replays the SVG reader's fuzz entry over hand-written seeds plus a bounded number of
// deterministic mutations of each (byte flips, cuts, repeated runs, spliced-in tokens that
// stress numbers, entities, nesting and references). The model checks run in every tree; in the
// ASan tree any overflow, leak or undefined behaviour also fails the run. Inputs that once broke
// the reader belong in kRegressions.

#include "toolkit_multiwindow/svg/SvgFuzzTarget.h"
#include "toolkit_multiwindow/svg/SvgParser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svg_fuzz_replay_test {

using Toolkit::svg::SvgFuzzTarget;
using Toolkit::svg::SvgParser;

constexpr int kMutationsPerSeed = 300;

const char* const kSeeds[] = {
    R"~(<svg width="24" height="24" viewBox="0 0 24 24"><path d="M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20zm0 3l4 7h-8z" fill="#336699"/></svg>)~",
    R"~(<svg width="10mm" height="1in"><g transform="rotate(30 5 5) scale(2,1)" opacity=".5"><rect x="1" y="1" width="5" height="3" rx="1"/><circle cx="5" cy="5" r="2" stroke="red" stroke-width="0.5"/></g></svg>)~",
    R"~(<svg viewBox="-5 -5 10 10" preserveAspectRatio="xMinYMax slice"><ellipse rx="4" ry="2"/><line x1="-4" y1="0" x2="4" y2="0" stroke="black"/><polyline points="0,0 1,1 2,0 3,1"/><polygon points="-1 -1 1 -1 0 1"/></svg>)~",
    R"~(<svg width="50" height="50"><defs><linearGradient id="a" x1="0%" y1="0%" x2="100%" y2="100%" gradientTransform="skewX(10)"><stop offset="0" stop-color="rgb(255,0,0)"/><stop offset="50%" style="stop-color:#0f0;stop-opacity:.5"/><stop offset="1" stop-color="blue"/></linearGradient><radialGradient id="b" href="#a" cx="25" cy="25" r="20" fx="20" gradientUnits="userSpaceOnUse" spreadMethod="reflect"/></defs><rect width="50" height="50" fill="url(#a)"/><circle cx="25" cy="25" r="20" fill="url(#b) red" stroke="url(#a)"/></svg>)~",
    R"~(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "x.dtd" [<!ENTITY e "&#x41;">]><svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20" height="20"><style><![CDATA[.a{fill:cornflowerblue;stroke:#123;stroke-dasharray:1,2} #i{opacity:0.3} path.a{fill-rule:evenodd}]]></style><!-- c --><path id="i" class="a b" d="M0 0C5 0 5 5 10 5S15 10 20 10Q15 15 10 15T0 20z" style="stroke-width:2px;stroke-linecap:round;stroke-linejoin:bevel"/><text>&lt;&amp;&e;</text></svg>)~",
    R"~(<svg width="30" height="30"><path d="m1.5.5.5-1e1L3e2,4e-1h-.5v.5H1V2Z M5 5 A2 3 45 1 0 8 8 a1 1 0 0110 0"/></svg>)~",
};

// Inputs that once broke the reader, kept as regression cases.
const char* const kRegressions[] = {
    "<svg><path d=\"M0 0A1e38 1e38 0 1 1 1e-38 0\"/></svg>",
    "<svg width=\"1e38\" height=\"1e38\" viewBox=\"0 0 1e-38 1e-38\"><rect width=\"1e38\" "
    "height=\"1e38\"/></svg>",
    "<svg><linearGradient id=\"a\" href=\"#a\"/><rect width=\"1\" height=\"1\" fill=\"url(#a)\"/></svg>",
    "<svg><style>{}{{}}@media{a{fill:red}}.a,</style><rect class=\"a\" width=\"1\" height=\"1\"/></svg>",
    "<svg><g><g></svg></g><rect width=\"1\" height=\"1\"/>",
    "<svg><path d=\"M0 0 L1 1 A0 0 0 0 0 0 0 z z z M\"/></svg>",
};

// Tokens spliced in by the mutator: the reader's sore points.
const char* const kTokens[] = {"<",         ">",       "\"",          "'", "&#x",    "&#1114112;", "e38",
                               "-",         "url(#",   "A",           "z", "<g>",    "</g>",       "<svg>",
                               "1e-45",     "nan",     "inf",         ".", "<defs>", "<!--",       "]]>",
                               "<![CDATA[", "0 0 0 0", "href=\"#a\"", "%", "in",     "rotate(",    ")",
                               "style=\"",  "{",       "}",           ";"};

class Mutator {
  public:
    explicit Mutator(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}

    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }

    std::string mutate(const std::string& seed) {
        std::string out = seed;
        const int steps = 1 + static_cast<int>(below(4));
        for (int s = 0; s < steps && !out.empty(); ++s) {
            const std::size_t at = below(out.size());
            switch (below(6)) {
            case 0:
                out[at] = static_cast<char>(out[at] ^ static_cast<char>(1u << below(8)));
                break;
            case 1:
                out.resize(at);
                break;
            case 2: {
                const std::size_t length = 1 + below(std::min<std::size_t>(48, out.size() - at));
                out.insert(below(out.size()), out.substr(at, length));
                break;
            }
            case 3:
            case 4:
                out.insert(at, kTokens[below(std::size(kTokens))]);
                break;
            default: {
                const std::size_t length = below(std::min<std::size_t>(16, out.size() - at));
                out.erase(at, length);
                break;
            }
            }
        }
        return out;
    }

  private:
    std::uint32_t state;
};

void replay(std::string_view input) {
    const auto image = SvgParser::parse(input);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(SvgFuzzTarget::modelIsSound(*image)) << input;
    SvgFuzzTarget::run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

TEST(SvgFuzzReplayTest, SeedsAndRegressions) {
    for (const char* seed : kSeeds)
        replay(seed);
    for (const char* input : kRegressions)
        replay(input);
    // The seeds are real documents: each yields shapes.
    for (const char* seed : kSeeds)
        EXPECT_FALSE(SvgParser::parse(seed)->shapes.empty()) << seed;
}

TEST(SvgFuzzReplayTest, DeterministicMutations) {
    std::uint32_t index = 0;
    for (const char* seed : kSeeds) {
        Mutator mutator(++index);
        const std::string base(seed);
        for (int i = 0; i < kMutationsPerSeed; ++i) {
            const std::string input = mutator.mutate(base);
            replay(input);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

} // namespace svg_fuzz_replay_test

#include "toolkit_multiwindow/drawing/SVG.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace svg_class_test {

namespace {

using Toolkit::SVG;

const char* const kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><rect width="4" height="4"/></svg>)";

TEST(SVGTest, EmptyUntilParsed) {
    SVG svg;
    EXPECT_FLOAT_EQ(svg.width(), -1.0f);
    EXPECT_FLOAT_EQ(svg.height(), -1.0f);
    EXPECT_EQ(svg.image(), nullptr);
}

struct SizeCase {
    const char* document;
    float width;
    float height;
};

TEST(SVGTest, SizesInPixels) {
    const SizeCase cases[] = {
        {kIcon, 24, 24},
        {R"(<svg width="1in" height="0.5in"/>)", 96, 48},
        {R"(<svg viewBox="0 0 30 10"/>)", 30, 10},
        {"not svg at all", 0, 0},
    };
    for (const auto& c : cases) {
        SVG svg;
        EXPECT_TRUE(svg.initFromString(c.document, 2.0f)) << c.document;
        EXPECT_NEAR(svg.width(), c.width, 1e-4f) << c.document;
        EXPECT_NEAR(svg.height(), c.height, 1e-4f) << c.document;
    }
}

TEST(SVGTest, DataWithoutTerminatorIsReadToItsEndAndNeverWritten) {
    // Exactly the bytes of the document, no zero byte after them: the last element still counts.
    const std::string text =
        R"(<svg width="10" height="10"><rect width="1" height="1"/><circle r="2"/></svg>)";
    std::vector<char> bytes(text.begin(), text.end());
    SVG svg;
    ASSERT_TRUE(svg.initFromData(bytes.data(), static_cast<int>(bytes.size())));
    EXPECT_EQ(svg.image()->shapes.size(), 2u);

    // Bytes that end in a zero byte are left exactly as they were.
    std::vector<char> terminated(text.begin(), text.end());
    terminated.push_back('\0');
    const std::vector<char> before = terminated;
    ASSERT_TRUE(svg.initFromData(terminated.data(), static_cast<int>(terminated.size())));
    EXPECT_EQ(terminated, before);
    // Only the first 30 bytes: the document is cut inside its first element.
    ASSERT_TRUE(svg.initFromData(bytes.data(), 30));
    EXPECT_TRUE(svg.image()->shapes.empty());
}

TEST(SVGTest, FailuresLeaveNoDocument) {
    SVG svg;
    ASSERT_TRUE(svg.initFromString(kIcon));
    EXPECT_FALSE(svg.initFromFile("/nonexistent/icon.svg"));
    EXPECT_FLOAT_EQ(svg.width(), -1.0f);

    for (int size : {0, -1}) {
        ASSERT_TRUE(svg.initFromString(kIcon));
        EXPECT_FALSE(svg.initFromData(kIcon, size)) << size;
        EXPECT_EQ(svg.image(), nullptr) << size;
    }
    ASSERT_TRUE(svg.initFromString(kIcon));
    EXPECT_FALSE(svg.initFromData(nullptr, 10));
    EXPECT_FALSE(svg.initFromString(nullptr));
    EXPECT_FLOAT_EQ(svg.height(), -1.0f);
}

TEST(SVGTest, InitFromFileReadsTheWholeFile) {
    halvo::test::TestFolder folder;
    const std::string path = folder.path() + "/icon.svg";
    {
        std::ofstream out(path, std::ios::binary);
        out << kIcon;
    }
    SVG svg;
    ASSERT_TRUE(svg.initFromFile(path.c_str()));
    EXPECT_FLOAT_EQ(svg.width(), 24.0f);
    EXPECT_EQ(svg.image()->shapes.size(), 1u);
}

TEST(SVGTest, CopiesShareTheDocumentButNotTheCount) {
    SVG a;
    ASSERT_TRUE(a.initFromString(kIcon));
    a.addReference();
    SVG b(a);
    EXPECT_EQ(b.image(), a.image());
    EXPECT_EQ(b.referenceCount(), 0u);
    SVG c;
    c = a;
    EXPECT_EQ(c.image(), a.image());
    EXPECT_EQ(c.referenceCount(), 0u);

    const auto shared = a.image();
    ASSERT_TRUE(a.initFromString(R"(<svg width="5" height="5"/>)"));
    EXPECT_FLOAT_EQ(a.width(), 5.0f);
    EXPECT_FLOAT_EQ(b.width(), 24.0f);
    EXPECT_EQ(b.image(), shared);
    EXPECT_EQ(c.image()->shapes.size(), 1u);
    EXPECT_EQ(a.referenceCount(), 1u);
}

} // namespace

} // namespace svg_class_test

// The work a document asks for is bounded, not only its nesting and shape count: documents that
// parsed for seconds and drew for minutes are refused (null, as for a text that is too large),
// while the editor's own art stays far inside every bound.

#include "toolkit_multiwindow/svg/SvgParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace svg_work_bound_test {

using Toolkit::svg::NSVGimage;
using Toolkit::svg::SvgParser;

// `count` copies of `unit` between `head` and `tail`.
std::string repeated(const std::string& head, const std::string& unit, std::size_t count,
                     const std::string& tail) {
    std::string text;
    text.reserve(head.size() + unit.size() * count + tail.size());
    text += head;
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    text += tail;
    return text;
}

std::string strokedPolyline(std::size_t points) {
    return repeated("<svg width=\"100\" height=\"100\"><polyline fill=\"none\" stroke=\"black\" points=\"",
                    "1,2 3,1 ", points / 2, "\"/></svg>");
}

std::string pathOfLines(std::size_t segments, const char* paint) {
    return repeated(std::string("<svg width=\"100\" height=\"100\"><path ") + paint + " d=\"M0 0", "L1 2L3 1",
                    segments / 2, "\"/></svg>");
}

// `segments` line segments as paths of at most `perPath` segments each.
std::string pathsOfLines(std::size_t segments, std::size_t perPath, const char* paint) {
    std::string text = "<svg width=\"100\" height=\"100\">";
    for (std::size_t done = 0; done < segments; done += perPath) {
        const std::size_t here = std::min(perPath, segments - done);
        text += std::string("<path ") + paint + " d=\"M0 0";
        for (std::size_t i = 0; i < here; ++i)
            text += (i % 2 == 0) ? "L1 2" : "L3 1";
        text += "\"/>";
    }
    return text + "</svg>";
}

// `shapes` flat polygons or polylines of `points` points each, filled: far inside every other
// bound, so that only the segments count.
std::string filledPolys(const char* element, std::size_t shapes, std::size_t points) {
    std::string unit = std::string("<") + element + " fill=\"red\" points=\"";
    for (std::size_t i = 0; i < points; ++i)
        unit += std::to_string(i % 7) + (i % 2 == 0 ? ",0 " : ",0.1 ");
    unit += "\"/>";
    return repeated("<svg width=\"100\" height=\"100\">", unit, shapes, "</svg>");
}

// `shapes` shapes of `points` points that zigzag across the whole document, crossing themselves
// everywhere.
std::string zigzag(const char* element, const char* paint, std::size_t points, std::size_t shapes = 1) {
    std::string unit = std::string("<") + element + " " + paint + " points=\"";
    for (std::size_t i = 0; i < points; ++i)
        unit += std::to_string((i * 397) % 960) + "," + std::to_string((i * 211) % 670) + " ";
    unit += "\"/>";
    return repeated("<svg width=\"960\" height=\"670\">", unit, shapes, "</svg>");
}

// `count` filled rectangles that cover a `width` x `height` document.
std::string fullRectangles(int width, int height, std::size_t count) {
    const std::string size =
        "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
    return repeated("<svg " + size + ">", "<rect " + size + " fill=\"red\"/>", count, "</svg>");
}

std::string rectangles(std::size_t count) {
    return repeated("<svg width=\"100\" height=\"100\">", "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\"/>",
                    count, "</svg>");
}

// Segments of a parsed document, and its drawing work as the reader counts it.
struct Work {
    std::size_t segments = 0;
    std::size_t drawing = 0;
};

Work workOf(const NSVGimage& image) {
    Work work;
    for (const auto& shape : image.shapes) {
        std::size_t segments = 0;
        for (const auto& path : shape.paths)
            segments += (path.pts.size() / 2 - 1) / 3;
        const bool stroked = shape.stroke.type != Toolkit::svg::NSVG_PAINT_NONE && shape.strokeWidth > 0.0f;
        work.segments += segments;
        work.drawing += segments * (stroked ? 1 + SvgParser::kStrokeCost : 1);
    }
    return work;
}

struct RefusedCase {
    const char* name;
    std::string (*make)();
};

class SvgRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SvgRefusedTest, IsRefused) {
    const std::string text = GetParam().make();
    EXPECT_EQ(SvgParser::parse(text), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    PastTheWorkBounds, SvgRefusedTest,
    ::testing::Values(
        RefusedCase{"StrokedPolylineOfAMillionPoints", [] { return strokedPolyline(1000000); }},
        RefusedCase{"StrokedPolylineOfAHundredThousandPoints", [] { return strokedPolyline(100000); }},
        RefusedCase{"AMillionLineSegments", [] { return pathOfLines(1000000, "fill=\"red\""); }},
        RefusedCase{"AHundredThousandRectangles", [] { return rectangles(100000); }},
        RefusedCase{"StrokedSegmentsPastTheDrawingWork",
                    [] { return pathsOfLines(SvgParser::kMaxDrawingWork / 9 + 2, 200, "stroke=\"red\""); }},
        RefusedCase{"FilledSegmentsPastTheSegmentBound",
                    [] { return pathsOfLines(SvgParser::kMaxSegments + 2, 200, "fill=\"red\""); }},
        // Four points close into four segments, three points leave two.
        RefusedCase{"FilledPolygonsPastTheSegmentBound",
                    [] { return filledPolys("polygon", SvgParser::kMaxSegments / 4 + 1, 4); }},
        RefusedCase{"FilledPolylinesPastTheSegmentBound",
                    [] { return filledPolys("polyline", SvgParser::kMaxSegments / 2 + 1, 3); }},
        // Shapes whose edges cross the whole window at the editor's size, thousands of times.
        RefusedCase{"SelfCrossingFilledPolygon",
                    [] { return zigzag("polygon", "fill=\"red\" fill-rule=\"evenodd\"", 12000); }},
        RefusedCase{"SelfCrossingStrokedPolyline",
                    [] { return zigzag("polyline", "fill=\"none\" stroke=\"red\"", 4000); }},
        RefusedCase{"SelfCrossingShapesTogether", [] { return zigzag("polygon", "fill=\"red\"", 3000, 3); }},
        RefusedCase{"CurvesAcrossTheWindow",
                    [] {
                        return repeated("<svg width=\"10\" height=\"10\"><path fill=\"red\" d=\"M0 0",
                                        "C10 10 0 10 10 0", 4000, "\"/></svg>");
                    }},
        RefusedCase{"RectanglesOverTheWindow", [] { return fullRectangles(960, 670, 1000); }},
        // A document far wider than tall (or taller than wide) still fills the window at the
        // editor's size: scaled by its longer side's ratio to the window, not its shorter one's.
        RefusedCase{"WideDocumentOf600Rectangles", [] { return fullRectangles(1000, 10, 600); }},
        RefusedCase{"WideDocumentOf5000Rectangles", [] { return fullRectangles(1000, 10, 5000); }},
        RefusedCase{"TallDocumentOf600Rectangles", [] { return fullRectangles(10, 1000, 600); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SvgWorkBoundTest, DocumentsJustInsideTheBoundsAreKept) {
    const std::size_t stroked = SvgParser::kMaxDrawingWork / (1 + SvgParser::kStrokeCost) - 2;
    const auto lines = SvgParser::parse(pathsOfLines(stroked, 200, "fill=\"none\" stroke=\"red\""));
    ASSERT_NE(lines, nullptr);
    EXPECT_LE(workOf(*lines).drawing, SvgParser::kMaxDrawingWork);
    EXPECT_GT(workOf(*lines).drawing, SvgParser::kMaxDrawingWork * 9 / 10);

    const auto filled = SvgParser::parse(pathsOfLines(SvgParser::kMaxSegments - 2, 200, "fill=\"red\""));
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(workOf(*filled).segments, SvgParser::kMaxSegments - 2);
    // Shapes count as their segments: ten thousand rectangles of four.
    const auto boxes = SvgParser::parse(rectangles(10000));
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->shapes.size(), 10000u);
    // Half as many window-filling rectangles as refused, in documents of every shape.
    for (const auto& [width, height] : {std::pair{960, 670}, std::pair{1000, 10}, std::pair{10, 1000}}) {
        const auto image = SvgParser::parse(fullRectangles(width, height, 300));
        ASSERT_NE(image, nullptr) << width << " x " << height;
        EXPECT_GT(SvgParser::rasterWork(*image), SvgParser::kMaxRasterWork / 2) << width << " x " << height;
    }
    // Self-crossing shapes well inside the raster bound, filled or stroked.
    for (const auto& text : {zigzag("polygon", "fill=\"red\" fill-rule=\"evenodd\"", 3000),
                             zigzag("polyline", "fill=\"none\" stroke=\"red\"", 800),
                             zigzag("polygon", "fill=\"red\"", 1500, 2)}) {
        const auto image = SvgParser::parse(text);
        ASSERT_NE(image, nullptr) << text.substr(0, 80);
        EXPECT_GT(SvgParser::rasterWork(*image), SvgParser::kMaxRasterWork / 4);
    }
}

TEST(SvgWorkBoundTest, TheEditorsOwnArtStaysFarInside) {
    int documents = 0;
    for (const char* folder : {"svg", "pictures"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(HALVO_GUI_ART_SOURCE_DIR) + "/" + folder)) {
            if (entry.path().extension() != ".svg")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto image = SvgParser::parse(text);
            ASSERT_NE(image, nullptr) << entry.path();
            const Work work = workOf(*image);
            EXPECT_LE(work.segments * 100, SvgParser::kMaxSegments) << entry.path();
            EXPECT_LE(work.drawing * 100, SvgParser::kMaxDrawingWork) << entry.path();
            EXPECT_LE(SvgParser::rasterWork(*image) * 20, SvgParser::kMaxRasterWork) << entry.path();
            ++documents;
        }
    }
    EXPECT_GT(documents, 20);
}

} // namespace svg_work_bound_test

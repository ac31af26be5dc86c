#pragma once

#include "toolkit_multiwindow/svg/NSVGimage.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace Toolkit::svg {

// Reads an SVG document into the shape model. Lengths become pixels at `dpi` (then the output
// `units`), the viewBox and preserveAspectRatio are applied, transforms are folded into the
// points, every basic shape and path becomes cubic chains, and linear and radial gradients get
// their forward unit-to-image transform. Styles cascade as CSS does: presentation attributes,
// then <style> rules by specificity, then the style attribute.
//
// Hostile input is bounded: the text size, the nesting depth, the points, shapes, stops and
// gradient references of one document; every number is checked finite. Text that is not SVG
// yields an image without shapes. The work a document asks for is bounded too: its path segments,
// and its drawing work, in which a stroked segment costs kStrokeCost more than a filled one
// (stroking outlines every segment and joins it to the next). A document past either bound, or
// past the points, is refused as a text past kMaxInputBytes is: the reader stops and answers
// null. The editor's own art stays below a hundredth of every bound.
class SvgParser {
  public:
    static constexpr std::size_t kMaxInputBytes = std::size_t{16} << 20;
    static constexpr std::size_t kMaxSegments = std::size_t{1} << 16;
    static constexpr std::size_t kStrokeCost = 8;
    static constexpr std::size_t kMaxDrawingWork = std::size_t{1} << 17;
    // A segment adds three points, a subpath one: room for kMaxSegments in subpaths of any length.
    static constexpr std::size_t kMaxPoints = 4 * kMaxSegments;
    static constexpr std::size_t kMaxShapes = std::size_t{1} << 16;
    static constexpr std::size_t kMaxGradients = 4096;
    static constexpr std::size_t kMaxStops = 1024;
    static constexpr std::size_t kMaxStyleBytes = std::size_t{1} << 20;
    // Style sheet declarations applied over the whole document; past it the sheet is ignored.
    static constexpr std::size_t kMaxSheetDeclarations = std::size_t{1} << 21;
    static constexpr int kMaxGradientReferences = 16;
    // Drawing work at the editor's size: the document filling its surface (EditorSurface.h),
    // stretched to it in the worst case. The rasteriser walks every edge row by row and sorts the
    // edges of each row, and then composites the shape's bounds, so a shape costs its bounds'
    // pixels (within the window) once per paint, and kEdgeRowCost pixels for every row each of its
    // edges crosses: its lines, and the lines its curves flatten into. A stroked edge is outlined
    // on both sides and joined, so it counts kStrokeEdgeCost times, over its rows widened by the
    // stroke. Self-crossing shapes of thousands of edges across the window cost most.
    static constexpr double kEdgeRowCost = 600.0;
    static constexpr double kStrokeEdgeCost = 3.0;
    static constexpr double kMaxRasterWork = 2e9;

    // Null when the text up to its first zero byte is larger than kMaxInputBytes, or when the
    // document is past the points, segments, drawing work or raster work bounds.
    static std::unique_ptr<NSVGimage> parse(std::string_view text, std::string_view units = "px",
                                            float dpi = 96.0f);
    // The drawing work of the document at the editor's size, in pixels (see kMaxRasterWork).
    static double rasterWork(const NSVGimage& image);
    // Null when the file cannot be read or is too large.
    static std::unique_ptr<NSVGimage> parseFile(const char* path, std::string_view units = "px",
                                                float dpi = 96.0f);
};

} // namespace Toolkit::svg

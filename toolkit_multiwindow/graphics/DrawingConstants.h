#pragma once

// The numbers the drawing classes and the editor script share. They are the original 2-D
// library's own enumeration values, which stored scripts use literally; numbers outside a table
// are rejected (or change nothing) wherever they arrive.

#include <cstdint>

namespace Toolkit::drawing {

enum class ColorType : int32_t { Unknown = 0, Alpha8 = 1, RGBA8888 = 4 };
enum class AlphaType : int32_t { Unknown = 0, Opaque = 1, Premul = 2, Unpremul = 3 };

enum class TileMode : int32_t { Clamp = 0, Repeat = 1, Mirror = 2, Decal = 3 };

enum class RegionOp : int32_t {
    Difference = 0,
    Intersect = 1,
    Union = 2,
    Xor = 3,
    ReverseDifference = 4,
    Replace = 5
};
enum class ClipOp : int32_t { Difference = 0, Intersect = 1 };

enum class PaintStyle : int32_t { Fill = 0, Stroke = 1, StrokeAndFill = 2 };
enum class StrokeCap : int32_t { Butt = 0, Round = 1, Square = 2 };
enum class StrokeJoin : int32_t { Miter = 0, Round = 1, Bevel = 2 };

enum class PathDirection : int32_t { CW = 0, CCW = 1 };
enum class FillType : int32_t { Winding = 0, EvenOdd = 1, InverseWinding = 2, InverseEvenOdd = 3 };

enum class BlendMode : int32_t {
    Clear = 0,
    Src = 1,
    Dst = 2,
    SrcOver = 3,
    DstOver = 4,
    SrcIn = 5,
    DstIn = 6,
    SrcOut = 7,
    DstOut = 8,
    SrcATop = 9,
    DstATop = 10,
    Xor = 11,
    Plus = 12,
    Modulate = 13,
    Screen = 14,
    Overlay = 15,
    Darken = 16,
    Lighten = 17,
    ColorDodge = 18,
    ColorBurn = 19,
    HardLight = 20,
    SoftLight = 21,
    Difference = 22,
    Exclusion = 23,
    Multiply = 24,
    Hue = 25,
    Saturation = 26,
    Color = 27,
    Luminosity = 28
};
constexpr int32_t kLastBlendMode = 28;

enum class FontStyle : int32_t { Normal = 0, Bold = 1, Italic = 2, BoldItalic = 3 };
enum class TextAlign : int32_t { Left = 0, Center = 1, Right = 2 };

// Painter save flags.
constexpr int32_t kSaveCanvas = 1;
constexpr int32_t kSavePaint = 2;
constexpr int32_t kSavePath = 4;
constexpr int32_t kSaveTextAlign = 8;
constexpr int32_t kSaveAll = 15;

enum class FilterMode : int32_t { Nearest = 0, Linear = 1 };
enum class MipmapMode : int32_t { None = 0, Nearest = 1, Linear = 2 };

// Ranges for validating numbers that arrive from scripts.
template <typename E> constexpr bool isInRange(int32_t value, E first, E last) {
    return value >= static_cast<int32_t>(first) && value <= static_cast<int32_t>(last);
}

} // namespace Toolkit::drawing

#pragma once
// The editor's drawing surface at its size: its window of 960 x 670 points at scale 2. The picture
// and SVG readers bound what one file may cost by what this surface can show.

namespace Toolkit {

inline constexpr int kEditorSurfaceWidth = 1920;
inline constexpr int kEditorSurfaceHeight = 1340;

} // namespace Toolkit

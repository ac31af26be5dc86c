#pragma once

// The editor script's drawing context: class "Painter" over Toolkit::Painter, with its constants,
// every member form and the values the shorter forms supply. A script instance owns its painter;
// a clone shares the canvas. Needs "Rect", "Bitmap", "SVG", "Shader", "Region" and "FontMetrics"
// bound first (DrawingScriptApi). A painter keeps drawing into its target and with its shader after
// the script drops them: the canvas holds its own share of the pixels and the paint its own
// reference to the built gradient. GUI thread only.

#include "script/SquirrelApi.h"

namespace Toolkit {

class PainterScriptApi {
  public:
    static void bindPainter(HSQUIRRELVM vm);
};

} // namespace Toolkit

#pragma once

// The editor script's drawing classes over the toolkit's drawing types: "Rect", "Bitmap", "SVG",
// "Shader", "FontCache", "BitmapCache", "SVGCache", "Region" and "FontMetrics". Every "Bitmap" and
// "SVG" instance holds a strong Toolkit::SharedPtr, so an object handed to a script stays alive for
// as long as the script keeps it. The editor's creation calls these in this order. GUI thread only.

#include "script/SquirrelApi.h"
#include "toolkit_multiwindow/drawing/SharedPtr.h"
#include "toolkit_multiwindow/scripthost/ToolkitSharedPtrTraits.h"

namespace Toolkit {

class Bitmap;

class DrawingScriptApi {
  public:
    // Value classes: results by value become new instances owning a copy.
    static void bindRect(HSQUIRRELVM vm);
    // A script clone of a "Bitmap" or "SVG" is a copy of its own; data sizes below 1 give false
    // without touching the object.
    static void bindBitmap(HSQUIRRELVM vm);
    static void bindSVG(HSQUIRRELVM vm);
    static void bindShader(HSQUIRRELVM vm);
    // "FontCache"() and "getInstance" both hold the process-wide cache, the one painters read.
    static void bindFontCache(HSQUIRRELVM vm);
    // Constructing makes a counted handle; "get" holds the stored entry itself, so the instance
    // stays valid after the entry is removed or replaced or the last handle goes.
    static void bindBitmapCache(HSQUIRRELVM vm);
    static void bindSVGCache(HSQUIRRELVM vm);
    static void bindRegion(HSQUIRRELVM vm);
    static void bindFontMetrics(HSQUIRRELVM vm);

    // Pushes a "Bitmap" instance holding its own strong reference to `bitmap`; null pushes null.
    // Throws Sqrat::Exception when "Bitmap" is not bound in `vm`.
    static void pushBitmap(HSQUIRRELVM vm, const SharedPtr<Bitmap>& bitmap);
};

} // namespace Toolkit

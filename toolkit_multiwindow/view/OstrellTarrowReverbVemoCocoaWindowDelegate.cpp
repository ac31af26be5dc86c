#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaWindowDelegate.h"

#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"

#include "platform/appkit/NSWindow.h"
#include "platform/appkit/Ref.h"

#include <cmath>

using namespace platform;

namespace {

// Minimum first, so crossed limits end on the maximum as they always have.
double clampToLimits(double proposed, double minimum, double maximum) {
    if (minimum > proposed)
        return minimum;
    if (maximum > 0 && proposed > maximum)
        return maximum;
    return proposed;
}

} // namespace

NSSize OstrellTarrowReverbVemoCocoaWindowDelegate::windowWillResize(NSWindow* window,
                                                                    NSSize proposedFrameSize) {
    if (view == nullptr || view->gui == nullptr)
        return proposedFrameSize;
    // The window only points at its delegate; the view's end would drop the last reference.
    const Ref<NSWindowDelegate> keep(this);
    // Each limit comes from the script, which may have made the host delete the view (the owner
    // is then forgotten) and end the editor.
    const auto ask = [this](int (Toolkit::PluginGuiInterface::*limit)(int)) {
        return view != nullptr && view->gui != nullptr ? (view->gui->*limit)(id) : 0;
    };
    const int minW = ask(&Toolkit::PluginGuiInterface::getMinWidth);
    const int minH = ask(&Toolkit::PluginGuiInterface::getMinHeight);
    const int maxW = ask(&Toolkit::PluginGuiInterface::getMaxWidth);
    const int maxH = ask(&Toolkit::PluginGuiInterface::getMaxHeight);
    double scale = window != nullptr ? window->backingScaleFactor() : 1.0;
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1.0;
    const NSSize content = window != nullptr
                               ? window->contentRectForFrameRect({{0, 0}, proposedFrameSize}).size
                               : proposedFrameSize;
    const double w = clampToLimits(content.width, minW / scale, maxW / scale);
    const double h = clampToLimits(content.height, minH / scale, maxH / scale);
    const NSSize frame =
        window != nullptr ? window->frameRectForContentRect({{0, 0}, {w, h}}).size : NSSize{w, h};
    return frame;
}

#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"

#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/DraggingSourceClass.h"
#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaView.h"
#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaWindow.h"
#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaWindowDelegate.h"

#include "platform/AppKit.h"
#include "platform/MacUtilities.h"
#include "platform/NSPasteboard.h"
#include "platform/appkit/CGDisplay.h"
#include "platform/appkit/CGEvent.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSDate.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSScreen.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWorkspace.h"
#include "platform/appkit/ObjcClass.h"
#include "platform/appkit/ObjcObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using namespace platform;

namespace {

constexpr int kFlagClosable = 0x02;
constexpr int kFlagBorderless = 0x04;
constexpr int kFlagResizable = 0x10;
constexpr int kFlagShadow = 0x20;
constexpr int kFlagTransparent = 0x40;

// Editor answers are untrusted sizes: negative ones count as 0.
int nonNegative(int value) noexcept {
    return std::max(0, value);
}

} // namespace

bool ToolkitViewCocoa::isUsableScale(double scale) noexcept {
    return std::isfinite(scale) && scale > 0;
}

ToolkitViewCocoa::ToolkitViewCocoa(Toolkit::PluginGuiInterface* gui, Toolkit::PluginInterface* plugin)
    : ToolkitView(gui, plugin), lastTickTime(NSDate::timeIntervalSinceReferenceDateNow()) {
    if (gui != nullptr)
        gui->create(plugin, this);
}

ToolkitViewCocoa::~ToolkitViewCocoa() {
    detach();
    if (gui != nullptr)
        std::exchange(gui, nullptr)->destroy();
}

int ToolkitViewCocoa::modifierBits(std::uint64_t flags) noexcept {
    int bits = 0;
    if (flags & kNSEventModifierFlagShift)
        bits |= 1;
    if (flags & kNSEventModifierFlagOption)
        bits |= 2;
    if (flags & kNSEventModifierFlagControl)
        bits |= 4;
    if (flags & kNSEventModifierFlagCommand)
        bits |= 8;
    return bits;
}

double ToolkitViewCocoa::firstScreenHeight() {
    const auto screens = NSScreen::screens();
    return screens.empty() ? 0.0 : screens.front()->frame().size.height;
}

float ToolkitViewCocoa::backingScaleOf(const NSView* view) {
    if (view == nullptr)
        return 1.0f;
    const auto scale = static_cast<float>(view->convertSizeToBacking({1, 1}).height);
    return isUsableScale(scale) ? scale : 1.0f;
}

ToolkitViewCocoa::WindowRecord* ToolkitViewCocoa::recordFor(const NSView* view) {
    const auto it = windowsByView.find(view);
    return it != windowsByView.end() ? &it->second : nullptr;
}

const ToolkitViewCocoa::WindowRecord* ToolkitViewCocoa::recordForId(int windowId) const {
    const auto it = viewsById.find(windowId);
    if (it == viewsById.end())
        return nullptr;
    const auto record = windowsByView.find(it->second);
    return record != windowsByView.end() ? &record->second : nullptr;
}

OstrellTarrowReverbVemoCocoaView* ToolkitViewCocoa::viewFor(int windowId) const {
    const auto it = viewsById.find(windowId);
    return it != viewsById.end() ? it->second : nullptr;
}

NSWindow* ToolkitViewCocoa::windowOfView(int windowId) const {
    const auto* view = viewFor(windowId);
    return view != nullptr ? view->window() : nullptr;
}

// --- ToolkitView ---

// The scale is taken before the editor is asked: its script may make the host delete this view.
int ToolkitViewCocoa::inPoints(int pixels, float scale) noexcept {
    return static_cast<int>(static_cast<float>(nonNegative(pixels)) / scale);
}

int ToolkitViewCocoa::getWidth() {
    return gui != nullptr ? inPoints(gui->getWidth(0), getWindowScale(0)) : 0;
}

int ToolkitViewCocoa::getHeight() {
    return gui != nullptr ? inPoints(gui->getHeight(0), getWindowScale(0)) : 0;
}

int ToolkitViewCocoa::getMinWidth() {
    return gui != nullptr ? inPoints(gui->getMinWidth(0), getWindowScale(0)) : 0;
}

int ToolkitViewCocoa::getMinHeight() {
    return gui != nullptr ? inPoints(gui->getMinHeight(0), getWindowScale(0)) : 0;
}

int ToolkitViewCocoa::getMaxWidth() {
    return gui != nullptr ? inPoints(gui->getMaxWidth(0), getWindowScale(0)) : 0;
}

int ToolkitViewCocoa::getMaxHeight() {
    return gui != nullptr ? inPoints(gui->getMaxHeight(0), getWindowScale(0)) : 0;
}

void* ToolkitViewCocoa::attach(void* parent) {
    parentView = static_cast<NSView*>(parent);
    attached = true;
    if (gui != nullptr) {
        const auto watch = lifeWatch();
        std::array<int, Toolkit::PluginGuiInterface::kMaxWindowIds> ids{};
        const int count = std::clamp(gui->getWindowIds(ids.data()), 0, static_cast<int>(ids.size()));
        for (int i = 0; i < count; ++i) {
            if (watch.expired())
                return nullptr;
            createWindow(ids[static_cast<std::size_t>(i)]);
        }
        if (watch.expired())
            return nullptr;
    }
    return viewFor(0);
}

void ToolkitViewCocoa::detach() {
    const auto watch = lifeWatch();
    while (!windowsByView.empty()) {
        // Children first: destroy a window no recorded window names as parent. A window naming
        // itself counts as parentless; with no leaf at all (a cycle) the first window goes anyway.
        int victim = windowsByView.begin()->second.windowId;
        for (const auto& [view, record] : windowsByView) {
            bool isParent = false;
            for (const auto& [otherView, other] : windowsByView) {
                if (other.windowId == record.windowId)
                    continue;
                if (gui != nullptr && gui->getParentWindowId(other.windowId) == record.windowId) {
                    isParent = true;
                    break;
                }
                if (watch.expired())
                    return;
            }
            if (watch.expired())
                return;
            if (!isParent) {
                victim = record.windowId;
                break;
            }
        }
        const std::size_t before = windowsByView.size();
        destroyWindow(victim);
        // destroyWindow does nothing when detached or unrecorded; never spin.
        if (windowsByView.size() == before)
            forgetWindow(victim, false);
        if (windowsByView.size() == before)
            break;
    }
    parentView = nullptr;
    attached = false;
}

// --- windows ---

bool ToolkitViewCocoa::createWindow(int windowId) {
    if (!attached || gui == nullptr || viewsById.count(windowId) != 0)
        return false;
    // Every editor call below may end this view (the script makes the host delete it).
    const auto watch = lifeWatch();
    const int parentId = gui->getParentWindowId(windowId);
    if (watch.expired() || (windowId != 0 && viewsById.count(parentId) == 0))
        return false;
    NSApplicationLoad();

    double scale = 1.0;
    if (parentView != nullptr && parentView->window() != nullptr)
        scale = parentView->convertSizeToBacking({1, 1}).height;
    else if (NSWindow* main = NSApplication::sharedApplication().mainWindow())
        scale = main->backingScaleFactor();
    if (!isUsableScale(scale))
        scale = 1.0;
    const auto s = static_cast<float>(scale);
    gui->setWindowScale(windowId, s);
    if (watch.expired() || gui == nullptr)
        return false;

    const float inverse = 1.0f / s;
    const int pixelWidth = gui->getWidth(windowId);
    if (watch.expired() || gui == nullptr)
        return false;
    const int pixelHeight = gui->getHeight(windowId);
    if (watch.expired() || gui == nullptr)
        return false;
    auto w = static_cast<double>(static_cast<int>(static_cast<float>(nonNegative(pixelWidth)) * inverse));
    auto h = static_cast<double>(static_cast<int>(static_cast<float>(nonNegative(pixelHeight)) * inverse));
    if (w * h == 0)
        w = h = 1;

    auto view = make<OstrellTarrowReverbVemoCocoaView>(this, NSMakeRect(0, 0, w, h));
    WindowRecord record;
    record.windowId = windowId;
    record.view = view.get();
    if (windowId == 0) {
        if (parentView != nullptr)
            parentView->addSubview(view.get());
    } else {
        const int x = gui->getWindowX(windowId);
        const int y = watch.expired() ? 0 : gui->getWindowY(windowId);
        const int flags = watch.expired() ? 0 : gui->getWindowFlags(windowId);
        std::array<char, Toolkit::PluginGuiInterface::kMaxTitleBytes> title{};
        if (!watch.expired())
            gui->getWindowTitle(windowId, title.data());
        const float alpha = watch.expired() ? 0.0f : gui->getWindowAlpha(windowId);
        if (watch.expired())
            return false;
        // The editor's title is bounded by us, not by it.
        title.back() = '\0';

        if (flags & kFlagTransparent)
            view->enableAlphaBlend();
        std::uint64_t style = kNSWindowStyleMaskNonactivatingPanel;
        if (!(flags & kFlagBorderless)) {
            style |= kNSWindowStyleMaskTitled;
            if (flags & kFlagClosable)
                style |= kNSWindowStyleMaskClosable;
            if (flags & kFlagResizable)
                style |= kNSWindowStyleMaskResizable;
        }
        const double h0 = firstScreenHeight();
        auto panel = make<OstrellTarrowReverbVemoCocoaWindow>(NSMakeRect(x, h0 - y - h, w, h), style,
                                                              kNSBackingStoreBuffered, false, this, windowId);
        panel->setReleasedWhenClosed(false);
        panel->setLevel(OstrellTarrowReverbVemoCocoaWindow::kActiveLevel);
        panel->setTitle(title.data());
        panel->setAlphaValue(alpha);
        if (flags & kFlagTransparent) {
            panel->setBackgroundColor(NSColor::clearColor());
            panel->setOpaque(false);
        }
        if (flags & kFlagShadow)
            panel->setHasShadow(true);
        auto content = make<NSView>(NSMakeRect(0, 0, w, h));
        panel->setContentView(content.get());
        record.delegate = make<OstrellTarrowReverbVemoCocoaWindowDelegate>(this, windowId);
        panel->setDelegate(record.delegate.get());
        record.window = panel;
    }
    windowsByView[view.get()] = record;
    viewsById[windowId] = view.get();
    if (record.window) {
        record.window->contentView()->addSubview(view.get());
        record.window->orderFront();
    }
    const bool dropsEnabled = gui->getDragDropEnabled(windowId);
    if (watch.expired())
        return false;
    if (dropsEnabled)
        setDragDropEnabled(windowId, true);
    return true;
}

void ToolkitViewCocoa::destroyWindow(int windowId) {
    if (!attached)
        return;
    const auto* record = recordForId(windowId);
    if (record == nullptr)
        return;
    // Held here: the records go first, the view and panel after.
    const Ref<NSView> view(record->view);
    const Ref<NSWindow> window = record->window;
    const Ref<OstrellTarrowReverbVemoCocoaWindowDelegate> delegate = record->delegate;
    forgetWindow(windowId, false);
    view->removeFromSuperview();
    if (window) {
        window->close();
        window->setDelegate(nullptr);
        static_cast<OstrellTarrowReverbVemoCocoaWindow*>(window.get())->forgetOwner();
    }
    if (delegate)
        delegate->forgetOwner();
}

void ToolkitViewCocoa::forgetWindow(int windowId, bool notifyGui) {
    if (!attached)
        return;
    const auto it = viewsById.find(windowId);
    if (it == viewsById.end() || it->second == nullptr)
        return;
    OstrellTarrowReverbVemoCocoaView* view = it->second;
    view->pviewDeleted(this);
    windowsByView.erase(view);
    viewsById.erase(it);
    // A destroyed window holds no grab.
    if (mouseGrabWindowId == windowId)
        mouseGrabWindowId = -1;
    if (keyboardGrabWindowId == windowId)
        keyboardGrabWindowId = -1;
    if (notifyGui && gui != nullptr)
        gui->windowDestroyed(windowId);
}

void ToolkitViewCocoa::windowGeometryChanged(int windowId) {
    const auto* record = recordForId(windowId);
    if (record == nullptr || inGeometryChange || gui == nullptr)
        return;
    const float inverse = 1.0f / backingScaleOf(record->view);
    // Every editor call below may end this view; the window's record may go with a window too.
    const auto watch = lifeWatch();
    const auto stillThere = [&] { return !watch.expired() && gui != nullptr && recordForId(windowId) == record; };
    inGeometryChange = true;
    const int pixelWidth = gui->getWidth(windowId);
    const int pixelHeight = stillThere() ? gui->getHeight(windowId) : 0;
    const double w = static_cast<int>(static_cast<float>(nonNegative(pixelWidth)) * inverse);
    const double h = static_cast<int>(static_cast<float>(nonNegative(pixelHeight)) * inverse);
    if (!stillThere()) {
        if (!watch.expired())
            inGeometryChange = false;
        return;
    }
    if (!record->window) {
        record->view->setFrameSize({w, h});
        if (callbacks != nullptr)
            callbacks->requestResize(static_cast<int>(w), static_cast<int>(h));
    } else {
        const double y = firstScreenHeight() - gui->getWindowY(windowId) - h;
        const double x = stillThere() ? gui->getWindowX(windowId) : 0;
        if (!stillThere()) {
            if (!watch.expired())
                inGeometryChange = false;
            return;
        }
        record->window->setFrame(record->window->frameRectForContentRect(NSMakeRect(x, y, w, h)), true);
    }
    if (!watch.expired())
        inGeometryChange = false;
}

void ToolkitViewCocoa::windowVisibleChanged(int windowId) {
    const auto* record = recordForId(windowId);
    if (record == nullptr || !record->window || gui == nullptr)
        return;
    const auto watch = lifeWatch();
    const bool visible = gui->isWindowVisible(windowId);
    // The script may have made the host delete this view, or closed the window.
    if (watch.expired() || recordForId(windowId) != record)
        return;
    if (visible)
        record->window->orderFront();
    else
        record->window->orderOut();
}

void ToolkitViewCocoa::raiseWindow(int windowId) {
    const auto* record = recordForId(windowId);
    if (record == nullptr || !record->window || gui == nullptr)
        return;
    const auto watch = lifeWatch();
    const bool visible = gui->isWindowVisible(windowId);
    if (visible && !watch.expired() && recordForId(windowId) == record)
        record->window->orderFront();
}

void ToolkitViewCocoa::setWindowAlpha(int windowId, float alpha) {
    if (NSWindow* window = windowOfView(windowId))
        window->setAlphaValue(alpha);
}

void ToolkitViewCocoa::setWindowEnabled(int windowId, bool enabled) {
    if (auto* view = viewFor(windowId))
        view->setEnabled(enabled);
}

void ToolkitViewCocoa::backingScaleChanged(NSWindow* window, float scale) {
    if (!isUsableScale(scale) || gui == nullptr)
        return;
    // The ids first: the editor's script may open or close windows, or end this view.
    std::vector<int> ids;
    for (const auto& [view, record] : windowsByView)
        if (view->window() == window)
            ids.push_back(record.windowId);
    const auto watch = lifeWatch();
    for (const int id : ids) {
        if (watch.expired() || gui == nullptr)
            return;
        gui->setWindowScale(id, scale);
    }
}

void ToolkitViewCocoa::updateWindow(int windowId, int x, int y, int width, int height) {
    auto* view = viewFor(windowId);
    if (view == nullptr)
        return;
    recordFor(view)->needsPaint = true;
    // Pixels to points, rounding outward so no edge pixel is left stale.
    const double s = backingScaleOf(view);
    const double x0 = std::floor(x / s);
    const double y0 = std::floor(y / s);
    const double x1 = std::ceil((static_cast<double>(x) + width) / s);
    const double y1 = std::ceil((static_cast<double>(y) + height) / s);
    view->setNeedsDisplayInRect(NSMakeRect(x0, y0, x1 - x0, y1 - y0));
}

// --- pointer, cursor, keys ---

void ToolkitViewCocoa::setCursorPosition(int x, int y) {
    CGDisplay::warpMouseCursorPosition({static_cast<double>(x), static_cast<double>(y)});
    CGDisplay::associateMouseAndMouseCursorPosition(true);
}

int ToolkitViewCocoa::getCursorX() {
    return static_cast<int>(CGEvent::create()->location().x);
}

int ToolkitViewCocoa::getCursorY() {
    return static_cast<int>(CGEvent::create()->location().y);
}

void ToolkitViewCocoa::setCursor(int windowId, int cursorId) {
    if (auto* view = viewFor(windowId))
        view->setCursor(cursorId);
}

void ToolkitViewCocoa::setCursorImage(int windowId, const void* pixels, int width, int height, int hotX,
                                      int hotY) {
    if (auto* view = viewFor(windowId))
        view->setCursorImage(pixels, width, height, hotX, hotY);
}

int ToolkitViewCocoa::getModifiers() {
    const NSEvent* event = NSApplication::sharedApplication().currentEvent();
    return event != nullptr ? modifierBits(event->modifierFlags()) : 0;
}

void ToolkitViewCocoa::grabMouse(int windowId) {
    auto* view = viewFor(windowId);
    if (view == nullptr)
        return;
    mouseGrabWindowId = windowId;
    if (NSWindow* window = view->window())
        window->makeFirstResponder(view);
}

void ToolkitViewCocoa::releaseMouse(int windowId) {
    auto* view = viewFor(windowId);
    if (view == nullptr)
        return;
    if (keyboardGrabWindowId == -1)
        if (NSWindow* window = view->window())
            window->resignKeyWindow();
    mouseGrabWindowId = -1;
}

void ToolkitViewCocoa::grabKeyboard(int windowId) {
    auto* view = viewFor(windowId);
    if (view == nullptr)
        return;
    keyboardGrabWindowId = windowId;
    if (NSWindow* window = view->window()) {
        window->makeKeyAndOrderFront();
        window->makeFirstResponder(view);
    }
}

void ToolkitViewCocoa::releaseKeyboard(int windowId) {
    auto* view = viewFor(windowId);
    if (view == nullptr)
        return;
    if (mouseGrabWindowId == -1)
        if (NSWindow* window = view->window())
            window->resignKeyWindow();
    keyboardGrabWindowId = -1;
}

// --- screens ---

int ToolkitViewCocoa::getScreenWidth(int windowId) {
    NSWindow* window = windowOfView(windowId);
    const Ref<NSScreen> screen = window != nullptr ? window->screen() : Ref<NSScreen>();
    return screen ? static_cast<int>(screen->frame().size.width) : 0;
}

int ToolkitViewCocoa::getScreenHeight(int windowId) {
    NSWindow* window = windowOfView(windowId);
    const Ref<NSScreen> screen = window != nullptr ? window->screen() : Ref<NSScreen>();
    return screen ? static_cast<int>(screen->frame().size.height) : 0;
}

Toolkit::OSInterface::Rect ToolkitViewCocoa::getScreenWorkArea(int windowId) {
    NSWindow* window = windowOfView(windowId);
    if (window == nullptr)
        return {};
    const Ref<NSScreen> screen = window->screen();
    const NSRect v = screen ? screen->visibleFrame() : NSRect{};
    const double h0 = firstScreenHeight();
    Rect area;
    area.left = static_cast<std::int32_t>(v.origin.x);
    area.top = static_cast<std::int32_t>(h0 - (v.origin.y + v.size.height));
    area.right = static_cast<std::int32_t>(v.origin.x + v.size.width);
    area.bottom = static_cast<std::int32_t>(h0 - v.origin.y);
    return area;
}

namespace {
NSRect frameOnScreen(const NSView* view) {
    NSWindow* window = view->window();
    if (window == nullptr)
        return {};
    return window->convertRectToScreen(view->convertRectToView(view->bounds(), nullptr));
}
} // namespace

int ToolkitViewCocoa::getWindowScreenX(int windowId) {
    const auto* view = viewFor(windowId);
    if (view == nullptr)
        return gui != nullptr ? gui->getWindowX(windowId) : 0;
    return static_cast<int>(frameOnScreen(view).origin.x);
}

int ToolkitViewCocoa::getWindowScreenY(int windowId) {
    const auto* view = viewFor(windowId);
    if (view == nullptr)
        return gui != nullptr ? gui->getWindowY(windowId) : 0;
    const NSRect r = frameOnScreen(view);
    return static_cast<int>(firstScreenHeight() - r.origin.y - r.size.height);
}

float ToolkitViewCocoa::getWindowScale(int windowId) {
    const auto* view = viewFor(windowId);
    if (view == nullptr)
        return getSystemScale();
    if (view->window() != nullptr)
        return backingScaleOf(view);
    if (NSWindow* main = NSApplication::sharedApplication().mainWindow())
        if (isUsableScale(main->backingScaleFactor()))
            return static_cast<float>(main->backingScaleFactor());
    return 1.0f;
}

float ToolkitViewCocoa::getSystemScale() {
    double scale = 0;
    if (NSWindow* main = NSApplication::sharedApplication().mainWindow())
        scale = main->backingScaleFactor();
    else if (const Ref<NSScreen> screen = NSScreen::mainScreen())
        scale = screen->backingScaleFactor();
    return isUsableScale(scale) ? static_cast<float>(scale) : 1.0f;
}

// --- clipboard, URLs, drags ---

void ToolkitViewCocoa::setClipboardText(const char* text) {
    Toolkit::setPasteboardString(text);
}

const char* ToolkitViewCocoa::getClipboardText() {
    clipboardText = Toolkit::getPasteboardString();
    return clipboardText.c_str();
}

void ToolkitViewCocoa::openUrl(const char* url) {
    // Only a valid absolute URL is handed on.
    if (url != nullptr && NSWorkspace::isAbsoluteURL(url))
        NSWorkspace::sharedWorkspace().openURL(url);
}

void ToolkitViewCocoa::setDragDropEnabled(int windowId, bool enabled) {
    auto* view = viewFor(windowId);
    if (view == nullptr)
        return;
    if (enabled)
        view->registerForDraggedTypes({kNSPasteboardTypeFileURL, kNSPasteboardTypeString});
    else
        view->unregisterDraggedTypes();
}

void ToolkitViewCocoa::startDrag(int windowId, int kind, const char* data, const void* pixels, int width,
                                 int height, int hotX, int hotY) {
    auto* view = viewFor(windowId);
    // Another kind, no data, no pixels or an empty image drags nothing.
    if (view == nullptr ||
        (kind != Toolkit::OSInterface::kDragKindFiles && kind != Toolkit::OSInterface::kDragKindText) ||
        data == nullptr || pixels == nullptr || width <= 0 || height <= 0)
        return;
    const double s = backingScaleOf(view);
    auto rep = make<NSBitmapImageRep>(width, height, 8, 4, true, false, 4 * width, 32);
    if (rep->bitmapData() == nullptr)
        return;
    // Bytes R, G, B, A as the editor paints them.
    std::memcpy(rep->bitmapData(), pixels,
                static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
    auto image = make<NSImage>(NSSize{width / s, height / s});
    image->addRepresentation(rep);

    NSWindow* window = view->window();
    const NSPoint mouse = NSEvent::mouseLocation();
    const NSPoint p = window != nullptr ? window->convertRectFromScreen({mouse, {1, 1}}).origin : NSPoint{};
    // The hot spot, in points from the image's top-left corner, lies under the pointer.
    const NSRect inWindow{{p.x - hotX, p.y - (height / s - hotY)}, image->size()};
    const NSRect frame = view->convertRectFromView(inWindow, nullptr);

    std::vector<Ref<NSDraggingItem>> items;
    const auto addItem = [&](NSDraggingItem::Writer writer) {
        auto item = make<NSDraggingItem>(std::move(writer));
        item->setDraggingFrame(frame, image);
        items.push_back(std::move(item));
    };
    if (kind == Toolkit::OSInterface::kDragKindFiles) {
        const std::string paths(data);
        std::size_t start = 0;
        while (true) {
            const std::size_t bar = paths.find('|', start);
            const std::string path =
                paths.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            addItem(NSURL::fileURLWithPath(NSString::stringWithUTF8String(path).value_or(NSString())));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
    } else {
        addItem(std::string(data));
    }
    view->beginDraggingSessionWithItems(items, window != nullptr ? window->currentEvent() : nullptr,
                                        Ref<NSObject>(ObjcClass::createInstance(draggingSourceClass())));
}

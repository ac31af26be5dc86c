#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaView.h"

#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"
#include "toolkit_multiwindow/view/TranslateKeyCode.h"

#include "platform/NSPasteboard.h"
#include "platform/appkit/CGContext.h"
#include "platform/appkit/CGDataProvider.h"
#include "platform/appkit/CGDisplay.h"
#include "platform/appkit/CGImage.h"
#include "platform/appkit/NSDate.h"
#include "platform/appkit/NSGraphicsContext.h"
#include "platform/appkit/NSNotificationCenter.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/NSWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace platform;

namespace {

constexpr std::uint64_t kFlagsChangedMask = 1ull << kCGEventFlagsChanged;
// Trackpad deltas are pixels; the editor's wheel steps are 1/256 of a line per 5 pixels.
constexpr float kPreciseScrollFactor = 0.01953125f;
constexpr int kMaxTicksPerFiring = 2;
constexpr std::uint32_t kBitmapInfoRgbaPremultiplied =
    kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big;
constexpr int kMouseActionDown = 0;
constexpr int kMouseActionDrag = 1;
constexpr int kMouseActionUp = 2;
constexpr int kButtonLeft = 1;
constexpr int kButtonRight = 2;
constexpr int kButtonOther = 4;
constexpr char16_t kDeleteCharacter = 0x7F;

std::string utf8FromUtf16(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

NSCursor* cursorForId(int cursorId) {
    switch (cursorId) {
    case 0:
    case 1:
    case 4:
    case 11:
    case 17:
    case 21:
        return NSCursor::arrowCursor();
    case 2:
        return NSCursor::resizeUpCursor();
    case 3:
    case 8:
    case 9:
    case 10:
        return NSCursor::crosshairCursor();
    case 5:
        return NSCursor::IBeamCursor();
    case 6:
    case 12:
        return NSCursor::resizeUpDownCursor();
    case 7:
    case 13:
        return NSCursor::resizeLeftRightCursor();
    case 14:
    case 16:
        return NSCursor::pointingHandCursor();
    case 15:
        return NSCursor::operationNotAllowedCursor();
    case 18:
        return NSCursor::openHandCursor();
    case 19:
        return NSCursor::closedHandCursor();
    case 20:
        return NSCursor::dragCopyCursor();
    case 22:
        return NSCursor::dragLinkCursor();
    default:
        return nullptr;
    }
}

// The tap belongs to window 0's view but reports to whichever window the mouse last touched.
CGEvent* flagsChangedTapCallback(void*, int, CGEvent* event, void* userInfo) {
    auto* owner = static_cast<ToolkitViewCocoa*>(userInfo);
    if (owner == nullptr)
        return event;
    if (OstrellTarrowReverbVemoCocoaView* view = owner->viewFor(owner->lastMouseWindowId)) {
        const Ref<NSView> keep(view);
        view->modifierFlagsChanged(event != nullptr ? event->flags() : 0);
    }
    return event;
}

} // namespace

OstrellTarrowReverbVemoCocoaView::OstrellTarrowReverbVemoCocoaView(ToolkitViewCocoa* owner, NSRect frame)
    : NSView(frame), pview(owner) {
    setPostsFrameChangedNotifications(true);
    colorSpace = CGDisplay::copyColorSpace(CGDisplay::mainDisplayID());
    if (!colorSpace)
        colorSpace = CGColorSpace::createDeviceRGB();
}

OstrellTarrowReverbVemoCocoaView::~OstrellTarrowReverbVemoCocoaView() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    tearDownWatches();
    colorSpace.reset();
    if (pview != nullptr && pview->recordFor(this) != nullptr)
        pview->forgetWindow(ownWindowId(), true);
}

void OstrellTarrowReverbVemoCocoaView::tearDownWatches() noexcept {
    if (eventTap) {
        eventTap->enable(false);
        eventTap->removeFromRunLoop();
        eventTap->invalidate();
        eventTap.reset();
    }
    if (tickTimer) {
        tickTimer->invalidate();
        tickTimer.reset();
    }
}

int OstrellTarrowReverbVemoCocoaView::ownWindowId() const {
    if (pview == nullptr)
        return 0;
    const auto* record = pview->recordFor(this);
    return record != nullptr ? record->windowId : 0;
}

void OstrellTarrowReverbVemoCocoaView::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    NSNotificationCenter::defaultCenter().removeObserver(this);
    tearDownWatches();
    NSWindow* host = window();
    if (host == nullptr)
        return;
    host->setAcceptsMouseMovedEvents(true);
    if (pview == nullptr)
        return;
    if (ownWindowId() == 0) {
        tickTimer =
            NSTimer::timerWithTimeInterval(kTickInterval, true, [this](NSTimer* timer) { tick(timer); });
        NSRunLoop::currentRunLoop().addTimer(tickTimer);
        eventTap = CGEventTap::create(kFlagsChangedMask, &flagsChangedTapCallback, pview);
        // A refused tap leaves the modifiers to each mouse and key event.
        if (eventTap) {
            eventTap->addToRunLoop();
            eventTap->enable(true);
        }
    }
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, kNSWindowDidMoveNotification, host,
                       [this](const NSNotification&) { windowMovedResized(); });
    center.addObserver(this, kNSWindowDidResizeNotification, host,
                       [this](const NSNotification&) { windowMovedResized(); });
}

void OstrellTarrowReverbVemoCocoaView::drawRect(NSRect dirtyRect) {
    const Ref<NSView> keep(this);
    std::lock_guard lock(mutex);
    if (pview == nullptr || pview->gui == nullptr)
        return;
    Toolkit::PluginGuiInterface* gui = pview->gui;
    auto* record = pview->recordFor(this);
    const int id = record != nullptr ? record->windowId : 0;
    if (record != nullptr && record->needsPaint) {
        record->needsPaint = false;
        gui->paint(id);
        // The paint may have destroyed the window.
        if (pview == nullptr)
            return;
    }
    NSGraphicsContext* graphics = NSGraphicsContext::currentContext();
    if (graphics == nullptr)
        return;
    CGContext* cg = graphics->cgContext();
    double sx = 1.0;
    double sy = 1.0;
    if (id == 0) {
        const CGAffineTransform ctm = cg->getUserSpaceToDeviceSpaceTransform();
        sx = std::fabs(ctm.a);
        sy = std::fabs(ctm.d);
    } else if (NSWindow* host = window()) {
        const Ref<NSScreen> screen = host->screen();
        sx = sy = screen ? screen->backingScaleFactor() : 1.0;
    }
    if (!ToolkitViewCocoa::isUsableScale(sx) || !ToolkitViewCocoa::isUsableScale(sy))
        sx = sy = 1.0;

    // Each answer comes from the script, which may have made the host delete the view.
    void* pixels = gui->getPixels(id);
    const int w = pview != nullptr ? gui->getWidth(id) : 0;
    const int h = pview != nullptr ? gui->getHeight(id) : 0;
    const int bytesPerRow = pview != nullptr ? gui->getBytesPerRow(id) : 0;
    if (pview == nullptr || pixels == nullptr || w <= 0 || h <= 0 || bytesPerRow <= 0)
        return;
    if (!frameImage || frameImagePixels != pixels || frameImage->width() != w || frameImage->height() != h ||
        frameImage->bytesPerRow() != bytesPerRow) {
        const auto provider =
            make<CGDataProvider>(pixels, static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(h));
        frameImage =
            CGImage::create(w, h, 8, 32, bytesPerRow, colorSpace, kBitmapInfoRgbaPremultiplied, provider);
        frameImagePixels = pixels;
    }
    if (!frameImage)
        return;
    const Ref<CGImage> image = frameImage;
    // One buffer pixel per device pixel, first row at the top, transparent pixels replacing.
    cg->saveGState();
    cg->clipToRect(dirtyRect);
    cg->scaleCTM(1.0 / sx, -1.0 / sy);
    cg->translateCTM(0, -h);
    cg->setInterpolationQuality(CGInterpolationQuality::None);
    cg->setBlendMode(CGBlendMode::Copy);
    cg->drawImage(CGRectMake(0, 0, w, h), image.get());
    cg->restoreGState();
}

void OstrellTarrowReverbVemoCocoaView::updateTrackingAreas() {
    const auto areas = trackingAreas();
    for (const auto& area : areas)
        removeTrackingArea(area.get());
    addTrackingArea(make<NSTrackingArea>(bounds(), kTrackingOptions, this));
}

void OstrellTarrowReverbVemoCocoaView::viewDidChangeBackingProperties() {
    const Ref<NSView> keep(this);
    std::lock_guard lock(mutex);
    if (pview == nullptr || pview->gui == nullptr)
        return;
    ToolkitViewCocoa* owner = pview;
    owner->inGeometryChange = true;
    owner->gui->setWindowScale(ownWindowId(), ToolkitViewCocoa::backingScaleOf(this));
    // The script may have made the host delete the owner meanwhile.
    if (pview == owner)
        owner->inGeometryChange = false;
}

#define HALVO_FORWARD_MOUSE(method)                                                                          \
    void OstrellTarrowReverbVemoCocoaView::method(NSEvent* event) {                                          \
        const Ref<NSView> keep(this);                                                                        \
        if (!handleMouseEvent(event))                                                                        \
            NSView::method(event);                                                                           \
    }
HALVO_FORWARD_MOUSE(mouseDown)
HALVO_FORWARD_MOUSE(mouseDragged)
HALVO_FORWARD_MOUSE(mouseUp)
HALVO_FORWARD_MOUSE(rightMouseDown)
HALVO_FORWARD_MOUSE(rightMouseDragged)
HALVO_FORWARD_MOUSE(rightMouseUp)
HALVO_FORWARD_MOUSE(otherMouseDown)
HALVO_FORWARD_MOUSE(otherMouseDragged)
HALVO_FORWARD_MOUSE(otherMouseUp)
HALVO_FORWARD_MOUSE(mouseMoved)
HALVO_FORWARD_MOUSE(scrollWheel)
#undef HALVO_FORWARD_MOUSE

bool OstrellTarrowReverbVemoCocoaView::handleMouseEvent(NSEvent* event) {
    const Ref<NSView> keep(this);
    std::lock_guard lock(mutex);
    flagsChanged(event);
    if (pview == nullptr || event == nullptr)
        return false;
    ToolkitViewCocoa* owner = pview;
    Toolkit::PluginGuiInterface* gui = owner->gui;
    const int own = ownWindowId();

    int target = own;
    const NSView* targetView = this;
    NSPoint point = convertPointFromView(event->locationInWindow(), nullptr);
    if (owner->mouseGrabWindowId != -1) {
        target = owner->mouseGrabWindowId;
        const NSView* grabView = owner->viewFor(target);
        targetView = grabView != nullptr ? grabView : this;
        NSWindow* from = window();
        NSWindow* to = grabView != nullptr ? grabView->window() : nullptr;
        if (from != nullptr && to != nullptr) {
            const NSRect onScreen = from->convertRectToScreen({event->locationInWindow(), {0, 0}});
            const NSRect inWindow = to->convertRectFromScreen(onScreen);
            point = grabView->convertPointFromView(inWindow.origin, nullptr);
        } else {
            point = {};
        }
    }
    owner->lastMouseWindowId = target;
    const int x = static_cast<int>(point.x);
    const int y = static_cast<int>(point.y);
    if (target == 0) {
        owner->lastMouseX = x;
        owner->lastMouseY = y;
    }
    // The editor works in the target window's pixels; the delegate in window 0's points.
    const double scale = ToolkitViewCocoa::backingScaleOf(targetView);
    const int px = static_cast<int>(point.x * scale);
    const int py = static_cast<int>(point.y * scale);
    const bool delegated = target == 0 && owner->mouseInputDelegate != nullptr;

    switch (event->type()) {
    case NSEventType::LeftMouseDown:
    case NSEventType::RightMouseDown:
    case NSEventType::OtherMouseDown:
    case NSEventType::LeftMouseUp:
    case NSEventType::RightMouseUp:
    case NSEventType::OtherMouseUp: {
        const bool down = event->type() == NSEventType::LeftMouseDown ||
                          event->type() == NSEventType::RightMouseDown ||
                          event->type() == NSEventType::OtherMouseDown;
        if (event->type() == NSEventType::LeftMouseDown)
            ctrlLeftMouse = (event->modifierFlags() & kNSEventModifierFlagControl) != 0;
        if (delegated &&
            owner->mouseInputDelegate->handleMouseInput(down ? kMouseActionDown : kMouseActionUp, x, y))
            return false;
        if (gui == nullptr)
            return false;
        int button = kButtonOther;
        if (event->type() == NSEventType::LeftMouseDown || event->type() == NSEventType::LeftMouseUp)
            button = ctrlLeftMouse ? kButtonRight : kButtonLeft;
        else if (event->type() == NSEventType::RightMouseDown || event->type() == NSEventType::RightMouseUp)
            button = kButtonRight;
        return down ? gui->mouseDown(target, px, py, button) : gui->mouseUp(target, px, py, button);
    }
    case NSEventType::MouseMoved:
    case NSEventType::LeftMouseDragged:
    case NSEventType::RightMouseDragged:
    case NSEventType::OtherMouseDragged:
        if (delegated && event->type() != NSEventType::MouseMoved &&
            owner->mouseInputDelegate->handleMouseInput(kMouseActionDrag, x, y))
            return false;
        return gui != nullptr && gui->mouseMove(target, px, py);
    case NSEventType::ScrollWheel: {
        if (gui == nullptr)
            return false;
        float dx = static_cast<float>(event->deltaX());
        float dy = static_cast<float>(event->deltaY());
        if (event->hasPreciseScrollingDeltas()) {
            dx = static_cast<float>(event->scrollingDeltaX()) * kPreciseScrollFactor;
            dy = static_cast<float>(event->scrollingDeltaY()) * kPreciseScrollFactor;
        }
        // The wheel names the view's own window even while another holds the grab.
        return gui->mouseWheel(own, px, py, dx, dy);
    }
    default:
        return false;
    }
}

void OstrellTarrowReverbVemoCocoaView::mouseExited(NSEvent* event) {
    const Ref<NSView> keep(this);
    std::lock_guard lock(mutex);
    flagsChanged(event);
    if (pview == nullptr || pview->gui == nullptr)
        return;
    const int grab = pview->mouseGrabWindowId;
    pview->gui->mouseLeave(grab != -1 ? grab : ownWindowId());
}

void OstrellTarrowReverbVemoCocoaView::flagsChanged(NSEvent* event) {
    modifierFlagsChanged(event != nullptr ? event->modifierFlags() : 0);
}

void OstrellTarrowReverbVemoCocoaView::modifierFlagsChanged(std::uint64_t flags) {
    const Ref<NSView> keep(this);
    std::lock_guard lock(mutex);
    const int bits = ToolkitViewCocoa::modifierBits(flags);
    if (pview == nullptr || pview->gui == nullptr || bits == pview->modifiers)
        return;
    pview->modifiers = bits;
    pview->gui->modifiersChanged(ownWindowId());
}

void OstrellTarrowReverbVemoCocoaView::keyDown(NSEvent* event) {
    const Ref<NSView> keep(this);
    if (event != nullptr && event == offeredEquivalent.get()) {
        // The editor saw this press as a key equivalent already.
        offeredEquivalent.reset();
        NSView::keyDown(event);
        return;
    }
    if (!handleKeyboardEvent(event))
        NSView::keyDown(event);
}

void OstrellTarrowReverbVemoCocoaView::keyUp(NSEvent* event) {
    const Ref<NSView> keep(this);
    if (!handleKeyboardEvent(event))
        NSView::keyUp(event);
}

bool OstrellTarrowReverbVemoCocoaView::performKeyEquivalent(NSEvent* event) {
    const Ref<NSView> keep(this);
    if (event == nullptr || event->type() != NSEventType::KeyDown)
        return NSView::performKeyEquivalent(event);
    if (handleKeyboardEvent(event))
        return true;
    offeredEquivalent = Ref<NSEvent>(event);
    return NSView::performKeyEquivalent(event);
}

bool OstrellTarrowReverbVemoCocoaView::handleKeyboardEvent(NSEvent* event) {
    const Ref<NSView> keep(this);
    std::lock_guard lock(mutex);
    flagsChanged(event);
    if (pview == nullptr || pview->gui == nullptr || event == nullptr)
        return false;
    Toolkit::PluginGuiInterface* gui = pview->gui;
    const int target = pview->keyboardGrabWindowId != -1 ? pview->keyboardGrabWindowId : ownWindowId();
    const std::u16string& plain = event->charactersIgnoringModifiers();
    const char16_t character = plain.size() == 1 ? plain[0] : 0;
    const int code = static_cast<int>(translateKeyCode(event->keyCode(), character));
    if (event->type() != NSEventType::KeyDown)
        return gui->keyUp(target, code);
    if (gui->keyDown(target, code))
        return true;
    // The key's handler may have made the host delete the view and end the editor.
    if (pview == nullptr || pview->gui != gui)
        return false;
    // Shortcuts type nothing: Command+S is a key, not the text "s".
    const bool shortcut =
        (event->modifierFlags() & (kNSEventModifierFlagCommand | kNSEventModifierFlagControl)) != 0;
    if (character == kDeleteCharacter || shortcut)
        return false;
    const std::string text = utf8FromUtf16(event->characters());
    return gui->textInput(target, text.c_str());
}

NSPoint OstrellTarrowReverbVemoCocoaView::dropPoint(NSDraggingInfo* sender) const {
    const NSPoint p = convertPointFromView(sender->draggingLocation(), nullptr);
    const double scale = ToolkitViewCocoa::backingScaleOf(this);
    return {std::trunc(p.x * scale), std::trunc(p.y * scale)};
}

bool OstrellTarrowReverbVemoCocoaView::dropText(NSDraggingInfo* sender, int& kind, std::string& text) const {
    NSPasteboard& board = sender->draggingPasteboard();
    const auto types = board.types();
    const auto has = [&](const char* type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    if (has(kNSPasteboardTypeFileURL)) {
        text.clear();
        bool first = true;
        for (const auto& url : board.readFileURLs()) {
            if (!first)
                text += '\n';
            first = false;
            text += url.fileSystemRepresentation();
        }
        kind = Toolkit::OSInterface::kDragKindFiles;
        return true;
    }
    if (has(kNSPasteboardTypeString)) {
        text = board.stringForType(kNSPasteboardTypeString).value_or(std::string());
        kind = Toolkit::OSInterface::kDragKindText;
        return true;
    }
    return false;
}

NSDragOperation OstrellTarrowReverbVemoCocoaView::draggingEntered(NSDraggingInfo* sender) {
    const Ref<NSView> keep(this);
    if (pview == nullptr || pview->gui == nullptr || sender == nullptr)
        return kNSDragOperationNone;
    int kind = 0;
    std::string text;
    if (!dropText(sender, kind, text))
        return kNSDragOperationNone;
    const NSPoint p = dropPoint(sender);
    const bool accepted = pview->gui->dragEnter(ownWindowId(), static_cast<int>(p.x), static_cast<int>(p.y),
                                                kind, text.c_str());
    return accepted ? kNSDragOperationCopy : kNSDragOperationNone;
}

NSDragOperation OstrellTarrowReverbVemoCocoaView::draggingUpdated(NSDraggingInfo* sender) {
    const Ref<NSView> keep(this);
    if (pview == nullptr || pview->gui == nullptr || sender == nullptr)
        return kNSDragOperationNone;
    const NSPoint p = dropPoint(sender);
    return pview->gui->dragMove(ownWindowId(), static_cast<int>(p.x), static_cast<int>(p.y))
               ? kNSDragOperationCopy
               : kNSDragOperationNone;
}

void OstrellTarrowReverbVemoCocoaView::draggingExited(NSDraggingInfo*) {
    const Ref<NSView> keep(this);
    if (pview != nullptr && pview->gui != nullptr)
        pview->gui->dragLeave(ownWindowId());
}

bool OstrellTarrowReverbVemoCocoaView::performDragOperation(NSDraggingInfo* sender) {
    const Ref<NSView> keep(this);
    if (pview == nullptr || pview->gui == nullptr || sender == nullptr)
        return false;
    int kind = 0;
    std::string text;
    if (!dropText(sender, kind, text))
        return false;
    const NSPoint p = dropPoint(sender);
    return pview->gui->dragDrop(ownWindowId(), static_cast<int>(p.x), static_cast<int>(p.y), kind,
                                text.c_str());
}

void OstrellTarrowReverbVemoCocoaView::tick(NSTimer*) {
    const Ref<NSView> keep(this);
    std::lock_guard lock(mutex);
    if (pview == nullptr || pview->gui == nullptr)
        return;
    ToolkitViewCocoa* owner = pview;
    const double now = NSDate::timeIntervalSinceReferenceDateNow();
    // In double and clamped before the conversion: a clock jump either way stays in range.
    const double owed = (now - owner->lastTickTime) * 60.0 + 0.5;
    int n = 0;
    if (!(owed > -1.0))
        n = -1; // the clock went back (or is not a number): take the time over
    else if (owed >= kMaxTicksPerFiring + 1.0)
        n = kMaxTicksPerFiring + 1;
    else
        n = static_cast<int>(owed);
    const int t = std::min(n, kMaxTicksPerFiring);
    for (int i = 0; i < t && pview != nullptr && owner->gui != nullptr; ++i)
        owner->gui->tick();
    // A tick may have made the host delete the owner (pview is then null).
    if (pview == nullptr || pview->gui == nullptr)
        return;
    if (t != 0)
        owner->lastTickTime = now;
    const int flags = pview->gui->getWindowFlags(ownWindowId());
    // Transparent windows redraw honouring their opacity.
    if ((flags & 0xC0) != 0)
        displayIfNeeded();
    else
        displayIfNeededIgnoringOpacity();
}

void OstrellTarrowReverbVemoCocoaView::pviewDeleted(ToolkitViewCocoa* owner) {
    std::lock_guard lock(mutex);
    if (pview == owner)
        pview = nullptr;
}

void OstrellTarrowReverbVemoCocoaView::windowMovedResized() {
    const Ref<NSView> keep(this);
    std::lock_guard lock(mutex);
    if (pview == nullptr)
        return;
    ToolkitViewCocoa* owner = pview;
    const auto* record = owner->recordFor(this);
    NSRect r = bounds();
    int x = 0;
    int y = 0;
    if (record != nullptr && record->window) {
        r = record->window->contentRectForFrameRect(record->window->frame());
        x = static_cast<int>(r.origin.x);
        y = static_cast<int>(ToolkitViewCocoa::firstScreenHeight() - r.origin.y - r.size.height);
    }
    if (!owner->inGeometryChange && owner->gui != nullptr) {
        const double scale = ToolkitViewCocoa::backingScaleOf(this);
        owner->inGeometryChange = true;
        owner->gui->setWindowGeometry(ownWindowId(), x, y, static_cast<int>(r.size.width * scale),
                                      static_cast<int>(r.size.height * scale));
        // The script may have made the host delete the owner meanwhile.
        if (pview != owner)
            return;
        owner->inGeometryChange = false;
    }
    setFrameSize(r.size);
}

void OstrellTarrowReverbVemoCocoaView::setCursor(int cursorId) {
    if (NSCursor* cursor = cursorForId(cursorId)) {
        NSCursor::unhide();
        cursor->set();
    } else {
        NSCursor::hide();
    }
}

void OstrellTarrowReverbVemoCocoaView::setCursorImage(const void* pixels, int width, int height, int hotX,
                                                      int hotY) {
    if (pixels == cursorImageData) {
        NSCursor::unhide();
        return;
    }
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;
    cursorImageData = pixels;
    auto rep = make<NSBitmapImageRep>(width, height, 8, 4, true, false, 4 * width, 32);
    if (rep->bitmapData() == nullptr)
        return;
    // Bytes R, G, B, A both sides: copied as they are.
    std::memcpy(rep->bitmapData(), pixels,
                static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
    auto image = make<NSImage>(NSSize{static_cast<double>(width), static_cast<double>(height)});
    image->addRepresentation(rep);
    customCursor = make<NSCursor>(image, NSPoint{static_cast<double>(hotX), static_cast<double>(hotY)});
    customCursor->set();
    NSCursor::unhide();
}

#include "platform/appkit/NSWindow.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSGraphicsContext.h"
#include "platform/appkit/NSNotificationCenter.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSWindowDelegate.h"
#include "platform/appkit/WindowSurface.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
bool isUsableScale(double s) {
    return std::isfinite(s) && s > 0;
}
} // namespace

NSWindow::NSWindow(NSRect contentRect, std::uint64_t styleMask, int, bool) : style(styleMask) {
    contentRectangle = contentRect;
    NSApplication::sharedApplication().windowCreated(this);
    scale = computeScale();
    content = make<NSView>(NSMakeRect(0, 0, contentRect.size.width, contentRect.size.height));
    content->setWindowRecursively(this);
    resizeBacking();
    nativeSurface = Backend::current().createSurface(*this);
}

Ref<NSWindow> NSWindow::windowWithNativeParent(std::uintptr_t nativeHandle) {
    auto& backend = Backend::current();
    NSSize size;
    if (nativeHandle == 0 || !backend.nativeWindowSize(nativeHandle, size))
        return {};
    auto window = Ref<NSWindow>::adopt(new NSWindow);
    window->nativeParent = nativeHandle;
    window->contentRectangle = NSMakeRect(0, 0, size.width, size.height);
    NSApplication::sharedApplication().windowCreated(window.get());
    window->scale = window->computeScale();
    window->content = make<NSView>(NSMakeRect(0, 0, size.width, size.height));
    window->content->setWindowRecursively(window.get());
    window->visible = true;
    window->resizeBacking();
    window->nativeSurface = backend.createEmbeddedSurface(*window, nativeHandle);
    if (!window->nativeSurface)
        return {};
    return window;
}

NSWindow::~NSWindow() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    mouseView.reset();
    hoverView.reset();
    if (content)
        content->setWindowRecursively(nullptr);
    nativeSurface.reset();
    NSApplication::sharedApplication().windowDestroyed(this);
}

double NSWindow::computeScale() const {
    if (scaleOverride > 0)
        return scaleOverride;
    if (auto s = screen(); s && isUsableScale(s->backingScaleFactor()))
        return s->backingScaleFactor();
    const double fallback = Backend::current().defaultScale();
    return isUsableScale(fallback) ? fallback : 1.0;
}

void NSWindow::refreshBackingScale() {
    const double next = computeScale();
    if (next == scale)
        return;
    scale = next;
    resizeBacking();
    if (nativeSurface)
        nativeSurface->frameChanged();
    if (content)
        content->backingPropertiesChangedRecursively();
    // Observers may drop the last other reference to the window.
    const Ref<NSWindow> keep(this);
    NSNotificationCenter::defaultCenter().postNotificationName(
        kNSWindowDidChangeBackingPropertiesNotification, this);
}

void NSWindow::setBackingScaleFactor(double newScale) {
    if (!isUsableScale(newScale))
        return;
    scaleOverride = newScale;
    refreshBackingScale();
}

void NSWindow::resizeBacking() {
    const int w = std::max(0, static_cast<int>(std::lround(contentRectangle.size.width * scale)));
    const int h = std::max(0, static_cast<int>(std::lround(contentRectangle.size.height * scale)));
    if (w == pixelWidth && h == pixelHeight)
        return;
    pixelWidth = w;
    pixelHeight = h;
    pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
    if (content)
        content->setNeedsDisplay(true);
}

void NSWindow::applyFrame(NSRect frame) {
    const NSRect old = contentRectangle;
    contentRectangle = frame;
    if (frame.size != old.size) {
        if (content)
            content->setFrame(NSMakeRect(0, 0, frame.size.width, frame.size.height));
        resizeBacking();
    }
    const double next = computeScale();
    if (next != scale)
        refreshBackingScale();
    if (nativeSurface)
        nativeSurface->frameChanged();
    auto& center = NSNotificationCenter::defaultCenter();
    const Ref<NSWindow> keep(this);
    if (frame.origin != old.origin)
        center.postNotificationName(kNSWindowDidMoveNotification, this);
    if (frame.size != old.size)
        center.postNotificationName(kNSWindowDidResizeNotification, this);
}

void NSWindow::setFrame(NSRect frame, bool display) {
    frame.size.width = std::max(0.0, frame.size.width);
    frame.size.height = std::max(0.0, frame.size.height);
    if (frame == contentRectangle)
        return;
    applyFrame(frame);
    if (display)
        displayIfNeeded();
}

void NSWindow::setFrameOrigin(NSPoint origin) {
    setFrame({origin, contentRectangle.size}, false);
}

void NSWindow::setContentSize(NSSize size) {
    setFrame({contentRectangle.origin, size}, false);
}

void NSWindow::nativeFrameChanged(NSRect frame) {
    // The delegate may end the editor, whose panel this is.
    const Ref<NSWindow> keep(this);
    if (windowDelegate && frame.size != contentRectangle.size)
        frame.size = windowDelegate->windowWillResize(this, frame.size);
    setFrame(frame, false);
}

void NSWindow::setContentView(NSView* view) {
    if (view == content.get())
        return;
    if (content)
        content->setWindowRecursively(nullptr);
    content = Ref<NSView>(view);
    if (content) {
        content->removeFromSuperview();
        content->setFrame(NSMakeRect(0, 0, contentRectangle.size.width, contentRectangle.size.height));
        content->setWindowRecursively(this);
        content->setNeedsDisplay(true);
    }
}

void NSWindow::setLevel(int level) {
    windowLevel = level;
    if (nativeSurface)
        nativeSurface->setLevel(level);
}

void NSWindow::setTitle(const std::string& title) {
    windowTitle = title;
    if (nativeSurface)
        nativeSurface->setTitle(title);
}

void NSWindow::setAlphaValue(double value) {
    alpha = std::clamp(std::isfinite(value) ? value : 1.0, 0.0, 1.0);
    if (nativeSurface)
        nativeSurface->setAlpha(alpha);
}

void NSWindow::orderFront() {
    if (visible)
        return;
    visible = true;
    if (nativeSurface)
        nativeSurface->setVisible(true);
    if (content)
        content->setNeedsDisplay(true);
}

void NSWindow::orderOut() {
    if (!visible)
        return;
    visible = false;
    if (isKeyWindow())
        resignKeyWindow();
    if (nativeSurface)
        nativeSurface->setVisible(false);
}

void NSWindow::close() {
    const Ref<NSWindow> keep(this);
    NSNotificationCenter::defaultCenter().postNotificationName(kNSWindowWillCloseNotification, this);
    orderOut();
}

void NSWindow::performClose() {
    const Ref<NSWindow> keep(this);
    if (windowDelegate == nullptr || windowDelegate->windowShouldClose(this))
        close();
}

void NSWindow::makeKeyAndOrderFront() {
    orderFront();
    if (!canBecomeKeyWindow())
        return;
    NSApplication::sharedApplication().setKeyWindow(this);
    if (nativeSurface)
        nativeSurface->setKey(true);
}

void NSWindow::resignKeyWindow() {
    auto& app = NSApplication::sharedApplication();
    if (app.keyWindow() != this)
        return;
    app.setKeyWindow(nullptr);
    if (nativeSurface)
        nativeSurface->setKey(false);
}

bool NSWindow::isKeyWindow() const noexcept {
    return NSApplication::sharedApplication().keyWindow() == this;
}

bool NSWindow::makeFirstResponder(NSResponder* next) {
    if (next != nullptr && next != this && !next->acceptsFirstResponder())
        return false;
    responder = next;
    return true;
}

Ref<NSScreen> NSWindow::screen() const {
    const auto all = NSScreen::screens();
    if (all.empty())
        return {};
    const NSPoint centre{contentRectangle.origin.x + contentRectangle.size.width / 2,
                         contentRectangle.origin.y + contentRectangle.size.height / 2};
    for (const auto& s : all)
        if (s->frame().contains(centre))
            return s;
    return all.front();
}

NSRect NSWindow::convertRectToScreen(NSRect rect) const noexcept {
    rect.origin.x += contentRectangle.origin.x;
    rect.origin.y += contentRectangle.origin.y;
    return rect;
}

NSRect NSWindow::convertRectFromScreen(NSRect rect) const noexcept {
    rect.origin.x -= contentRectangle.origin.x;
    rect.origin.y -= contentRectangle.origin.y;
    return rect;
}

NSPoint NSWindow::convertPointFromScreen(NSPoint point) const noexcept {
    return {point.x - contentRectangle.origin.x, point.y - contentRectangle.origin.y};
}

void NSWindow::sendEvent(NSEvent* event) {
    if (event == nullptr || !content)
        return;
    // The window, the event and the views it reaches live until the handler returns, even when
    // the handler lets go of them.
    const Ref<NSWindow> keepWindow(this);
    const Ref<NSEvent> keepEvent(event);
    const Ref<NSEvent> outer = dispatching;
    dispatching = keepEvent;
    auto& app = NSApplication::sharedApplication();
    NSEvent* outerAppEvent = app.currentEvent();
    app.setCurrentEvent(event);

    const NSPoint where = event->locationInWindow();
    const auto hit = [&] { return Ref<NSView>(content->hitTest(where)); };
    switch (event->type()) {
    case NSEventType::LeftMouseDown:
    case NSEventType::RightMouseDown:
    case NSEventType::OtherMouseDown: {
        const Ref<NSView> view = hit();
        if (!view)
            break;
        if (view->acceptsFirstResponder())
            makeFirstResponder(view.get());
        mouseView = view;
        if (event->type() == NSEventType::LeftMouseDown)
            view->mouseDown(event);
        else if (event->type() == NSEventType::RightMouseDown)
            view->rightMouseDown(event);
        else
            view->otherMouseDown(event);
        break;
    }
    case NSEventType::LeftMouseDragged:
    case NSEventType::RightMouseDragged:
    case NSEventType::OtherMouseDragged:
    case NSEventType::LeftMouseUp:
    case NSEventType::RightMouseUp:
    case NSEventType::OtherMouseUp: {
        const Ref<NSView> view = mouseView ? mouseView : hit();
        if (!view)
            break;
        switch (event->type()) {
        case NSEventType::LeftMouseDragged:
            view->mouseDragged(event);
            break;
        case NSEventType::RightMouseDragged:
            view->rightMouseDragged(event);
            break;
        case NSEventType::OtherMouseDragged:
            view->otherMouseDragged(event);
            break;
        case NSEventType::LeftMouseUp:
            view->mouseUp(event);
            break;
        case NSEventType::RightMouseUp:
            view->rightMouseUp(event);
            break;
        default:
            view->otherMouseUp(event);
            break;
        }
        if (event->type() == NSEventType::LeftMouseUp || event->type() == NSEventType::RightMouseUp ||
            event->type() == NSEventType::OtherMouseUp)
            mouseView.reset();
        break;
    }
    case NSEventType::MouseMoved: {
        const Ref<NSView> view = hit();
        if (hoverView && hoverView != view &&
            hoverView->wantsTrackingOption(kNSTrackingMouseEnteredAndExited)) {
            const Ref<NSView> left = hoverView;
            hoverView = view;
            left->mouseExited(event);
        }
        hoverView = view;
        if (view && (mouseMovedEvents || view->wantsTrackingOption(kNSTrackingMouseMoved)))
            view->mouseMoved(event);
        break;
    }
    case NSEventType::MouseExited:
        if (const Ref<NSView> left = hoverView) {
            hoverView.reset();
            if (left->wantsTrackingOption(kNSTrackingMouseEnteredAndExited))
                left->mouseExited(event);
        }
        break;
    case NSEventType::ScrollWheel:
        if (const Ref<NSView> view = hit())
            view->scrollWheel(event);
        break;
    case NSEventType::KeyDown:
    case NSEventType::KeyUp:
    case NSEventType::FlagsChanged: {
        NSResponder* target = responder != nullptr ? responder : content.get();
        const Ref<NSResponder> keep(target);
        if (event->type() == NSEventType::KeyDown) {
            // Key equivalents first, as AppKit offers Command keys before keyDown:.
            if ((event->modifierFlags() & kNSEventModifierFlagCommand) != 0 &&
                content->performKeyEquivalent(event))
                break;
            target->keyDown(event);
        } else if (event->type() == NSEventType::KeyUp) {
            target->keyUp(event);
        } else {
            target->flagsChanged(event);
        }
        break;
    }
    default:
        break;
    }
    app.setCurrentEvent(outerAppEvent);
    dispatching = outer;
}

void NSWindow::displayIfNeeded() {
    if (content)
        displayView(*content);
}

void NSWindow::displayView(NSView& view) {
    const Ref<NSView> keep(&view);
    presentRect = {};
    view.drawDirtyInto(this);
    if (presentRect.isEmpty() || !nativeSurface)
        return;
    const int x0 = std::max(0, static_cast<int>(std::floor(presentRect.minX())));
    const int y0 = std::max(0, static_cast<int>(std::floor(presentRect.minY())));
    const int x1 = std::min(pixelWidth, static_cast<int>(std::ceil(presentRect.maxX())));
    const int y1 = std::min(pixelHeight, static_cast<int>(std::ceil(presentRect.maxY())));
    presentRect = {};
    if (x1 > x0 && y1 > y0)
        nativeSurface->present(x0, y0, x1 - x0, y1 - y0);
}

void NSWindow::drawView(NSView& view, NSRect dirtyRect) {
    if (pixels.empty())
        return;
    // View to device: window coordinates times the scale, device y upwards from the bottom row.
    const NSPoint origin = view.convertPointToView({0, 0}, nullptr);
    const NSPoint unitX = view.convertPointToView({1, 0}, nullptr);
    const NSPoint unitY = view.convertPointToView({0, 1}, nullptr);
    const double ratio = pixelHeight / std::max(1e-9, contentRectangle.size.height);
    const double sx = pixelWidth / std::max(1e-9, contentRectangle.size.width);
    CGAffineTransform ctm;
    ctm.a = (unitX.x - origin.x) * sx;
    ctm.d = (unitY.y - origin.y) * ratio;
    ctm.tx = origin.x * sx;
    ctm.ty = origin.y * ratio;
    const NSRect visible = NSIntersectionRect(dirtyRect, view.bounds());
    const NSRect inWindow = view.convertRectToView(visible, nullptr);
    const CGRect deviceClip = CGRectMake(inWindow.minX() * sx, inWindow.minY() * ratio,
                                         inWindow.size.width * sx, inWindow.size.height * ratio);
    CGContext cg(pixels.data(), pixelWidth, pixelHeight, backingBytesPerRow(), ctm, deviceClip);
    NSGraphicsContext graphics(cg);
    NSGraphicsContext* outer = NSGraphicsContext::currentContext();
    NSGraphicsContext::setCurrentContext(&graphics);
    view.drawRect(visible);
    NSGraphicsContext::setCurrentContext(outer);
    // Rows from the top for the surface.
    const NSRect rows = NSMakeRect(deviceClip.minX(), pixelHeight - deviceClip.maxY(), deviceClip.size.width,
                                   deviceClip.size.height);
    presentRect = NSUnionRect(presentRect, rows);
}

void NSWindow::viewFrameChanged(NSView& view) {
    if (!isForeignParent() || !content || view.superview() != content.get())
        return;
    // A foreign parent's pixels cover the views put into the host's view.
    NSSize extent;
    for (const auto& child : content->subviews()) {
        extent.width = std::max(extent.width, child->frame().maxX());
        extent.height = std::max(extent.height, child->frame().maxY());
    }
    if (extent.width <= 0 || extent.height <= 0 || extent == contentRectangle.size)
        return;
    contentRectangle.size = extent;
    content->setFrame(NSMakeRect(0, 0, extent.width, extent.height));
    resizeBacking();
    if (nativeSurface)
        nativeSurface->frameChanged();
}

void NSWindow::viewLeaving(NSView& view) {
    if (responder == &view)
        responder = nullptr;
    if (mouseView.get() == &view)
        mouseView.reset();
    if (hoverView.get() == &view)
        hoverView.reset();
}

} // namespace platform

#include "platform/appkit/HeadlessBackend.h"

#include "platform/NSPasteboard.h"
#include "platform/appkit/CGEventTap.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/WindowSurface.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

class HeadlessSurface final : public WindowSurface {
  public:
    HeadlessSurface(HeadlessBackend::SurfaceState& surfaceState,
                    std::map<const NSWindow*, HeadlessBackend::SurfaceState>& all, const NSWindow* owner)
        : state(surfaceState), states(all), window(owner) {}
    ~HeadlessSurface() override { states.erase(window); }

    void frameChanged() override {}
    void setVisible(bool visible) override { state.visible = visible; }
    void setTitle(const std::string& title) override { state.title = title; }
    void setLevel(int level) override { state.level = level; }
    void setAlpha(double alpha) override { state.alpha = alpha; }
    void present(int x, int y, int width, int height) override {
        ++state.presents;
        state.lastX = x;
        state.lastY = y;
        state.lastWidth = width;
        state.lastHeight = height;
    }
    void setKey(bool key) override { state.key = key; }

  private:
    HeadlessBackend::SurfaceState& state;
    std::map<const NSWindow*, HeadlessBackend::SurfaceState>& states;
    const NSWindow* window;
};

class HeadlessDraggingInfo final : public NSDraggingInfo {
  public:
    HeadlessDraggingInfo(NSWindow* window, NSPoint location, NSPasteboard& pasteboard)
        : target(window), where(location), board(pasteboard) {}
    NSPoint draggingLocation() const override { return where; }
    NSPasteboard& draggingPasteboard() const override { return board; }
    NSDragOperation draggingSourceOperationMask() const override { return kNSDragOperationCopy; }
    NSWindow* draggingDestinationWindow() const override { return target; }

  private:
    NSWindow* target;
    NSPoint where;
    NSPasteboard& board;
};

} // namespace

HeadlessBackend::HeadlessBackend() {
    screenList.push_back({NSMakeRect(0, 0, 1920, 1080), NSMakeRect(0, 0, 1920, 1080), 1.0});
}

double HeadlessBackend::defaultScale() {
    return screenList.empty() ? 1.0 : screenList.front().scale;
}

void HeadlessBackend::warpPointer(NSPoint displayPoint) {
    warpList.push_back(displayPoint);
    const double top = screenList.empty() ? 0.0 : screenList.front().frame.size.height;
    pointer = {displayPoint.x, top - displayPoint.y};
}

std::unique_ptr<WindowSurface> HeadlessBackend::createSurface(NSWindow& window) {
    auto& state = states[&window];
    state = {};
    return std::make_unique<HeadlessSurface>(state, states, &window);
}

std::unique_ptr<WindowSurface> HeadlessBackend::createEmbeddedSurface(NSWindow& window,
                                                                      std::uintptr_t nativeParent) {
    if (hostWindows.count(nativeParent) == 0)
        return nullptr;
    auto surface = createSurface(window);
    states[&window].visible = true;
    return surface;
}

bool HeadlessBackend::nativeWindowSize(std::uintptr_t nativeHandle, NSSize& size) {
    const auto found = hostWindows.find(nativeHandle);
    if (found == hostWindows.end())
        return false;
    size = found->second;
    return true;
}

std::uintptr_t HeadlessBackend::createHostWindow(NSSize size) {
    const std::uintptr_t handle = nextHostHandle++;
    hostWindows[handle] = size;
    return handle;
}

void HeadlessBackend::setNativeUnitsPerPoint(double units) noexcept {
    if (std::isfinite(units) && units > 0)
        hostUnits = units;
}

bool HeadlessBackend::beginDrag(NSView& view, const std::vector<Ref<NSDraggingItem>>& items, NSEvent* event,
                                Ref<NSObject> source) {
    dragList.push_back({&view, items, std::move(source), event});
    return true;
}

HeadlessBackend::SurfaceState* HeadlessBackend::surfaceState(const NSWindow* window) {
    const auto found = states.find(window);
    return found == states.end() ? nullptr : &found->second;
}

void HeadlessBackend::injectMouse(NSWindow* window, NSEventType type, NSPoint inWindow,
                                  std::uint64_t modifierFlags) {
    if (window == nullptr)
        return;
    flags = modifierFlags;
    const NSRect onScreen = window->convertRectToScreen({inWindow, {0, 0}});
    pointer = onScreen.origin;
    auto event = NSEvent::eventWithType(type);
    event->setWindow(window).setLocationInWindow(inWindow).setModifierFlags(modifierFlags).setClickCount(1);
    if (type == NSEventType::RightMouseDown || type == NSEventType::RightMouseUp ||
        type == NSEventType::RightMouseDragged)
        event->setButtonNumber(1);
    else if (type == NSEventType::OtherMouseDown || type == NSEventType::OtherMouseUp ||
             type == NSEventType::OtherMouseDragged)
        event->setButtonNumber(2);
    NSApplication::sharedApplication().sendEvent(event.get());
}

void HeadlessBackend::injectScroll(NSWindow* window, NSPoint inWindow, double dx, double dy, bool precise,
                                   std::uint64_t modifierFlags) {
    if (window == nullptr)
        return;
    flags = modifierFlags;
    auto event = NSEvent::eventWithType(NSEventType::ScrollWheel);
    event->setWindow(window).setLocationInWindow(inWindow).setModifierFlags(modifierFlags);
    event->setScrollingDeltas(dx, dy, precise);
    NSApplication::sharedApplication().sendEvent(event.get());
}

void HeadlessBackend::injectKey(NSWindow* window, bool down, std::uint16_t keyCode, std::u16string characters,
                                std::u16string charactersIgnoringModifiers, std::uint64_t modifierFlags,
                                bool repeat) {
    flags = modifierFlags;
    auto event = NSEvent::eventWithType(down ? NSEventType::KeyDown : NSEventType::KeyUp);
    event->setWindow(window).setModifierFlags(modifierFlags).setKeyCode(keyCode).setARepeat(repeat);
    event->setCharacters(std::move(characters), std::move(charactersIgnoringModifiers));
    NSApplication::sharedApplication().sendEvent(event.get());
}

void HeadlessBackend::injectFlagsChanged(NSWindow* window, std::uint64_t modifierFlags) {
    flags = modifierFlags;
    CGEventTap::dispatchFlagsChanged(modifierFlags, pointer);
    if (window == nullptr)
        return;
    auto event = NSEvent::eventWithType(NSEventType::FlagsChanged);
    event->setWindow(window).setModifierFlags(modifierFlags);
    NSApplication::sharedApplication().sendEvent(event.get());
}

NSView* HeadlessBackend::dropTarget(NSWindow* window, NSPoint inWindow, NSPasteboard& pasteboard) {
    if (window == nullptr || window->contentView() == nullptr)
        return nullptr;
    const auto offered = pasteboard.types();
    for (NSView* view = window->contentView()->hitTest(inWindow); view != nullptr; view = view->superview())
        for (const auto& type : view->registeredDraggedTypes())
            if (std::find(offered.begin(), offered.end(), type) != offered.end())
                return view;
    return nullptr;
}

NSDragOperation HeadlessBackend::injectDragMove(NSWindow* window, NSPoint inWindow,
                                                NSPasteboard& pasteboard) {
    const Ref<NSView> target(dropTarget(window, inWindow, pasteboard));
    HeadlessDraggingInfo info(window, inWindow, pasteboard);
    if (dragView && dragView != target) {
        const Ref<NSView> left = dragView;
        dragView.reset();
        left->draggingExited(&info);
    }
    if (!target)
        return kNSDragOperationNone;
    const bool entering = !dragView;
    dragView = target;
    dragWindow = window;
    dragBoard = &pasteboard;
    dragPoint = inWindow;
    return entering ? target->draggingEntered(&info) : target->draggingUpdated(&info);
}

void HeadlessBackend::injectDragExit() {
    if (const Ref<NSView> left = dragView) {
        dragView.reset();
        HeadlessDraggingInfo info(dragWindow, dragPoint, *dragBoard);
        left->draggingExited(&info);
    }
}

bool HeadlessBackend::injectDrop(NSWindow* window, NSPoint inWindow, NSPasteboard& pasteboard) {
    const Ref<NSView> target(dropTarget(window, inWindow, pasteboard));
    dragView.reset();
    if (!target)
        return false;
    HeadlessDraggingInfo info(window, inWindow, pasteboard);
    return target->performDragOperation(&info);
}

} // namespace platform

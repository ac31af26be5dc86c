#include "platform/appkit/NSView.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/NSNotificationCenter.h"
#include "platform/appkit/NSWindow.h"

#include <algorithm>

namespace platform {

NSView::NSView(NSRect frame) : frameRect(frame) {}

NSView::~NSView() {
    for (auto& child : children)
        child->parent = nullptr;
}

void NSView::setFrame(NSRect frame) {
    if (frame == frameRect)
        return;
    frameRect = frame;
    frameChanged();
}

void NSView::setFrameSize(NSSize size) {
    setFrame({frameRect.origin, size});
}

void NSView::setFrameOrigin(NSPoint origin) {
    setFrame({origin, frameRect.size});
}

void NSView::frameChanged() {
    dirty = bounds();
    if (owningWindow)
        owningWindow->viewFrameChanged(*this);
    if (postsFrameChanges)
        NSNotificationCenter::defaultCenter().postNotificationName(kNSViewFrameDidChangeNotification, this);
}

void NSView::addSubview(NSView* view) {
    if (view == nullptr || view == this)
        return;
    const Ref<NSView> keep(view);
    view->removeFromSuperview();
    children.push_back(keep);
    view->parent = this;
    view->dirty = view->bounds();
    view->setWindowRecursively(owningWindow);
    if (owningWindow)
        owningWindow->viewFrameChanged(*view);
}

void NSView::removeFromSuperview() {
    if (parent == nullptr)
        return;
    // Our caller may hold the last other reference; stay alive until the window has forgotten us.
    const Ref<NSView> keep(this);
    auto& siblings = parent->children;
    NSWindow* formerWindow = owningWindow;
    siblings.erase(
        std::remove_if(siblings.begin(), siblings.end(), [this](const auto& v) { return v.get() == this; }),
        siblings.end());
    NSView* formerParent = parent;
    parent = nullptr;
    setWindowRecursively(nullptr);
    if (formerWindow) {
        formerWindow->viewFrameChanged(*formerParent);
        formerParent->setNeedsDisplayInRect(
            formerParent->convertRectFromView(frameRect, formerParent->parent));
    }
}

NSResponder* NSView::nextResponder() const noexcept {
    if (parent)
        return parent;
    return owningWindow;
}

void NSView::drawRect(NSRect) {}

bool NSView::performKeyEquivalent(NSEvent* event) {
    const auto current = children;
    for (auto it = current.rbegin(); it != current.rend(); ++it)
        if ((*it)->performKeyEquivalent(event))
            return true;
    return false;
}

NSDragOperation NSView::draggingEntered(NSDraggingInfo*) {
    return kNSDragOperationNone;
}
NSDragOperation NSView::draggingUpdated(NSDraggingInfo*) {
    return kNSDragOperationNone;
}
void NSView::draggingExited(NSDraggingInfo*) {}
bool NSView::performDragOperation(NSDraggingInfo*) {
    return false;
}

void NSView::registerForDraggedTypes(const std::vector<std::string>& types) {
    for (const auto& type : types)
        if (std::find(draggedTypes.begin(), draggedTypes.end(), type) == draggedTypes.end())
            draggedTypes.push_back(type);
}

bool NSView::beginDraggingSessionWithItems(const std::vector<Ref<NSDraggingItem>>& items, NSEvent* event,
                                           Ref<NSObject> source) {
    if (items.empty() || owningWindow == nullptr)
        return false;
    return Backend::current().beginDrag(*this, items, event, std::move(source));
}

void NSView::setNeedsDisplayInRect(NSRect rect) {
    const NSRect clipped = NSIntersectionRect(rect, bounds());
    dirty = NSUnionRect(dirty, clipped);
}

void NSView::setNeedsDisplay(bool needs) {
    dirty = needs ? bounds() : NSRect{};
}

void NSView::displayIfNeeded() {
    if (owningWindow)
        owningWindow->displayView(*this);
    else
        drawDirtyInto(nullptr);
}

void NSView::display() {
    setNeedsDisplay(true);
    displayIfNeeded();
}

void NSView::drawDirtyInto(NSWindow* window) {
    // Without a window dirt is just dropped.
    if (window != nullptr && !dirty.isEmpty())
        window->drawView(*this, dirty);
    dirty = {};
    // By index, without a copy: drawing allocates nothing. A child removed while drawing ends
    // the walk early at worst.
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Ref<NSView> child = children[i];
        child->drawDirtyInto(window);
    }
}

NSPoint NSView::fromSuperview(NSPoint p) const noexcept {
    const bool superFlipped = parent != nullptr && parent->isFlipped();
    const double dy = p.y - frameRect.origin.y;
    return {p.x - frameRect.origin.x, isFlipped() == superFlipped ? dy : frameRect.size.height - dy};
}

NSPoint NSView::toSuperview(NSPoint p) const noexcept {
    const bool superFlipped = parent != nullptr && parent->isFlipped();
    const double y = isFlipped() == superFlipped ? p.y : frameRect.size.height - p.y;
    return {p.x + frameRect.origin.x, y + frameRect.origin.y};
}

NSPoint NSView::toWindow(NSPoint p) const noexcept {
    const NSPoint up = toSuperview(p);
    return parent ? parent->toWindow(up) : up;
}

NSPoint NSView::fromWindow(NSPoint p) const noexcept {
    return fromSuperview(parent ? parent->fromWindow(p) : p);
}

NSPoint NSView::convertPointFromView(NSPoint point, const NSView* view) const {
    return fromWindow(view ? view->toWindow(point) : point);
}

NSPoint NSView::convertPointToView(NSPoint point, const NSView* view) const {
    const NSPoint inWindow = toWindow(point);
    return view ? view->fromWindow(inWindow) : inWindow;
}

namespace {
NSRect rectFromCorners(NSPoint a, NSPoint b) {
    return NSMakeRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}
} // namespace

NSRect NSView::convertRectFromView(NSRect rect, const NSView* view) const {
    return rectFromCorners(convertPointFromView(rect.origin, view),
                           convertPointFromView({rect.maxX(), rect.maxY()}, view));
}

NSRect NSView::convertRectToView(NSRect rect, const NSView* view) const {
    return rectFromCorners(convertPointToView(rect.origin, view),
                           convertPointToView({rect.maxX(), rect.maxY()}, view));
}

NSSize NSView::convertSizeToBacking(NSSize size) const {
    const double scale = owningWindow ? owningWindow->backingScaleFactor() : 1.0;
    return {size.width * scale, size.height * scale};
}

NSView* NSView::hitTest(NSPoint pointInSuperview) {
    if (!frameRect.contains(pointInSuperview))
        return nullptr;
    const NSPoint local = fromSuperview(pointInSuperview);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (NSView* hit = (*it)->hitTest(local))
            return hit;
    return this;
}

void NSView::addTrackingArea(Ref<NSTrackingArea> area) {
    if (area)
        tracking.push_back(std::move(area));
}

void NSView::removeTrackingArea(NSTrackingArea* area) {
    std::erase_if(tracking, [area](const auto& entry) { return entry.get() == area; });
}

bool NSView::wantsTrackingOption(std::uint32_t option) const noexcept {
    return std::any_of(tracking.begin(), tracking.end(),
                       [option](const auto& a) { return (a->options() & option) != 0; });
}

void NSView::setWindowRecursively(NSWindow* window) {
    if (owningWindow != window) {
        if (owningWindow)
            owningWindow->viewLeaving(*this);
        owningWindow = window;
        const Ref<NSView> keep(this);
        viewDidMoveToWindow();
    }
    const auto current = children;
    for (const auto& child : current)
        child->setWindowRecursively(window);
}

void NSView::backingPropertiesChangedRecursively() {
    const Ref<NSView> keep(this);
    viewDidChangeBackingProperties();
    dirty = bounds();
    const auto current = children;
    for (const auto& child : current)
        child->backingPropertiesChangedRecursively();
}

} // namespace platform

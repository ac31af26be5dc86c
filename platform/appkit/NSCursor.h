#pragma once
// AppKit's NSCursor: the system cursors by name and cursors made from an image (its bitmap's
// bytes R, G, B, A premultiplied) with a hot spot. set() shows it over the application's
// windows; hide() and unhide() switch the pointer off and on (not counted: one unhide shows it).

#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSImage.h"
#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

namespace platform {

class NSCursor : public NSObject {
  public:
    enum class Kind {
        Arrow,
        IBeam,
        Crosshair,
        PointingHand,
        ResizeUp,
        ResizeUpDown,
        ResizeLeftRight,
        OperationNotAllowed,
        OpenHand,
        ClosedHand,
        DragCopy,
        DragLink,
        Image,
    };

    // initWithImage:hotSpot: (hot spot in points from the image's top-left corner).
    NSCursor(Ref<NSImage> image, NSPoint hotSpot)
        : cursorKind(Kind::Image), picture(std::move(image)), hot(hotSpot) {}

    static NSCursor* arrowCursor();
    static NSCursor* IBeamCursor();
    static NSCursor* crosshairCursor();
    static NSCursor* pointingHandCursor();
    static NSCursor* resizeUpCursor();
    static NSCursor* resizeUpDownCursor();
    static NSCursor* resizeLeftRightCursor();
    static NSCursor* operationNotAllowedCursor();
    static NSCursor* openHandCursor();
    static NSCursor* closedHandCursor();
    static NSCursor* dragCopyCursor();
    static NSCursor* dragLinkCursor();

    static void hide();
    static void unhide();
    static bool isHidden() noexcept;
    // The cursor last set (arrow at start).
    static NSCursor* currentCursor() noexcept;

    void set();
    Kind kind() const noexcept { return cursorKind; }
    NSImage* image() const noexcept { return picture.get(); }
    NSPoint hotSpot() const noexcept { return hot; }

  private:
    explicit NSCursor(Kind kind) : cursorKind(kind) {}
    static NSCursor* system(Kind kind);

    Kind cursorKind;
    Ref<NSImage> picture;
    NSPoint hot;
};

} // namespace platform

#pragma once
// One item of a drag out of a view: what it writes to the drag pasteboard (a file URL or a
// text) and the image shown for it.

#include "platform/NSURL.h"
#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSImage.h"
#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

#include <string>
#include <variant>

namespace platform {

class NSDraggingItem : public NSObject {
  public:
    using Writer = std::variant<NSURL, std::string>;

    explicit NSDraggingItem(Writer pasteboardWriter) : writer(std::move(pasteboardWriter)) {}

    const Writer& item() const noexcept { return writer; }
    // The frame in the source view's coordinates and the image drawn in it.
    void setDraggingFrame(NSRect frame, Ref<NSImage> contents) {
        draggingFrameRect = frame;
        image = std::move(contents);
    }
    NSRect draggingFrame() const noexcept { return draggingFrameRect; }
    NSImage* imageComponents() const noexcept { return image.get(); }

  private:
    Writer writer;
    NSRect draggingFrameRect;
    Ref<NSImage> image;
};

} // namespace platform

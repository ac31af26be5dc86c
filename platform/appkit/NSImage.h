#pragma once
// AppKit's NSImage: a size in points over bitmap representations.

#include "platform/appkit/NSBitmapImageRep.h"
#include "platform/appkit/NSGeometry.h"
#include "platform/appkit/NSObject.h"
#include "platform/appkit/Ref.h"

#include <vector>

namespace platform {

class NSImage : public NSObject {
  public:
    explicit NSImage(NSSize sizeInPoints) : pointSize(sizeInPoints) {}

    NSSize size() const noexcept { return pointSize; }
    void addRepresentation(Ref<NSBitmapImageRep> rep) { reps.push_back(std::move(rep)); }
    const std::vector<Ref<NSBitmapImageRep>>& representations() const noexcept { return reps; }
    // The first bitmap, or null.
    NSBitmapImageRep* bitmap() const noexcept { return reps.empty() ? nullptr : reps.front().get(); }

  private:
    NSSize pointSize;
    std::vector<Ref<NSBitmapImageRep>> reps;
};

} // namespace platform

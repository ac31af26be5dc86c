#pragma once

#include "toolkit_multiwindow/drawing/Shared.h"
#include "toolkit_multiwindow/svg/NSVGimage.h"

#include <memory>

namespace Toolkit {

// One parsed SVG document. Copies share the parsed model, which is never changed after parsing,
// so copies on different threads may read it at once; re-initialising one copy leaves the
// others' document alone. The scale argument of the init operations has no effect: documents
// are always parsed in pixels at 96 dpi and scaled when drawn.
class SVG : public Shared {
  public:
    SVG() = default;
    SVG(const SVG& other);
    SVG& operator=(const SVG& other);
    ~SVG() override;

    // Reads and parses the whole file. False (and no document) when it cannot be read.
    bool initFromFile(const char* path, float scale = 1.0f);
    // Parses `size` bytes, up to a zero byte among them; the caller's bytes are never written.
    // A size of 0 or below is false.
    bool initFromData(const void* data, int size, float scale = 1.0f);
    bool initFromString(const char* text, float scale = 1.0f);

    // The document's size in pixels; -1 without a document.
    float width() const;
    float height() const;

    const std::shared_ptr<const svg::NSVGimage>& image() const { return document; }

  private:
    bool take(std::unique_ptr<svg::NSVGimage> parsed);

    std::shared_ptr<const svg::NSVGimage> document;
};

} // namespace Toolkit

#pragma once

#include "toolkit_multiwindow/drawing/Gradient.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Toolkit {

// Collects gradient stops and builds one gradient from them. The stops survive a build, so one
// list can make several gradients; a built gradient is immutable and shared with whoever paints
// with it, so later stops never reach a paint that already holds it.
//
// Building follows the original library: no stops (or an invalid tile mode, a negative radius,
// non-finite geometry) builds no gradient; one stop builds a solid colour; a gradient without
// extent degenerates by its tile mode (clamp: last colour, repeat and mirror: average colour,
// decal: nothing).
class Shader {
  public:
    Shader() = default;
    Shader(const Shader&) = default;
    Shader& operator=(const Shader&) = default;
    virtual ~Shader() = default;

    void addColor(float position, uint32_t argb);
    void reset();

    void createLinear(float x0, float y0, float x1, float y1, int32_t tileMode = 0);
    void createRadial(float cx, float cy, float r, int32_t tileMode = 0);
    void createTwoPointConical(float x0, float y0, float r0, float x1, float y1, float r1,
                               int32_t tileMode = 0);
    void createSweep(float cx, float cy);

    const std::vector<uint32_t>& colors() const { return stopColors; }
    const std::vector<float>& positions() const { return stopPositions; }

    // The gradient last built; null when none was built or the last build made none.
    const std::shared_ptr<const Gradient>& shader() const { return built; }

  private:
    // Common to every build over a non-empty stop list: a single stop builds its solid colour and
    // returns null; more stops come back normalised, with the tile mode set.
    std::shared_ptr<Gradient> startBuild(drawing::TileMode mode);

    std::vector<uint32_t> stopColors;
    std::vector<float> stopPositions;
    std::shared_ptr<const Gradient> built;
};

} // namespace Toolkit

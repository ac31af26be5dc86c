#pragma once

#include "toolkit_multiwindow/graphics/FontMetrics.h"

namespace Toolkit {

// The current font's metrics as the script reads them: the layer's own record.
using FontMetrics = graphics::FontMetrics;

} // namespace Toolkit

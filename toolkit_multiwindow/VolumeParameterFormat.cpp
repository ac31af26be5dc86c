#include "toolkit_multiwindow/VolumeParameterFormat.h"

namespace Toolkit {

PluginUtility::VolumeParameterFormat::~VolumeParameterFormat() = default;

} // namespace Toolkit

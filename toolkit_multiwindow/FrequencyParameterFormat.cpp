#include "toolkit_multiwindow/FrequencyParameterFormat.h"

namespace Toolkit {

PluginUtility::FrequencyParameterFormat::~FrequencyParameterFormat() = default;

} // namespace Toolkit

#pragma once
// Stand-in for the module's answer to the host's registration call.

#include "platform/aax/IACFUnknown.h"

class IACFPluginDefinition : public IACFUnknown {};

#pragma once
// The AAX editor object of one instance. Until the editor view exists on this platform it opens
// no view: the host sees a size of 0 by 0.

#include "platform/aax/AAX_CEffectGUI.h"

namespace halvo::aax {

class AaxWrapperGui : public AAX_CEffectGUI {
  public:
    // The editor create procedure: a new editor without a view, or null when none could be made.
    static AAX_CEffectGUI* create();
};

} // namespace halvo::aax

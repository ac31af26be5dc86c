#include "toolkit_multiwindow/wrappers/aax/AaxWrapperGui.h"

#include "toolkit_multiwindow/wrappers/aax/AaxGuard.h"

namespace halvo::aax {

AAX_CEffectGUI* AaxWrapperGui::create() {
    return guarded("create editor", static_cast<AAX_CEffectGUI*>(nullptr),
                   [] { return static_cast<AAX_CEffectGUI*>(new AaxWrapperGui()); });
}

} // namespace halvo::aax

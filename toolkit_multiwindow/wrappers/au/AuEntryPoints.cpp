#include "toolkit_multiwindow/wrappers/au/AuEntryPoints.h"

#include "platform/audiounit/AUPlugInDispatch.h"
#include "toolkit_multiwindow/wrappers/au/AUWrapper.h"

extern "C" ComponentResult OstrellTarrowReverbVemoEntry(ComponentParameters* parameters,
                                                        halvo::au::AUWrapper* unit) {
    return ComponentEntryPoint<halvo::au::AUWrapper>::Dispatch(parameters, unit);
}

extern "C" AudioComponentPlugInInterface*
OstrellTarrowReverbVemoFactory(const AudioComponentDescription* description) {
    return AUMIDIEffectFactory<halvo::au::AUWrapper>::Factory(description);
}

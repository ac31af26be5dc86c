#include "tools/vst3host/HostApplication.h"

namespace halvo::vst3host {

using namespace Steinberg;

tresult HostApplication::queryInterface(const TUID iid, void** obj) {
    return ReferenceCount::answer<Vst::IHostApplication>(this, iid, obj);
}

tresult HostApplication::getName(Vst::String128 name) {
    if (name == nullptr)
        return kInvalidArgument;
    int i = 0;
    for (; kName[i] != u'\0' && i < 127; ++i)
        name[i] = kName[i];
    name[i] = u'\0';
    return kResultOk;
}

tresult HostApplication::createInstance(TUID, TUID, void** obj) {
    // Messages and attribute lists are for split component and controller; ours are one object.
    if (obj != nullptr)
        *obj = nullptr;
    return kNotImplemented;
}

} // namespace halvo::vst3host

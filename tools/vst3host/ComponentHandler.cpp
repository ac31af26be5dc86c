#include "tools/vst3host/ComponentHandler.h"

namespace halvo::vst3host {

using namespace Steinberg;

tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
    return ReferenceCount::answer<Vst::IComponentHandler>(this, iid, obj);
}

tresult ComponentHandler::beginEdit(Vst::ParamID) {
    begins.fetch_add(1);
    return kResultOk;
}

tresult ComponentHandler::performEdit(Vst::ParamID, Vst::ParamValue) {
    performs.fetch_add(1);
    return kResultOk;
}

tresult ComponentHandler::endEdit(Vst::ParamID) {
    ends.fetch_add(1);
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
    restartCount.fetch_add(1);
    flagsSeen.fetch_or(flags);
    return kResultOk;
}

} // namespace halvo::vst3host

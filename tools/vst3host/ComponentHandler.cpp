#include "tools/vst3host/ComponentHandler.h"

namespace halvo::vst3host {

using namespace Steinberg;

tresult ComponentHandler::queryInterface(const TUID iid, void** obj) {
    return ReferenceCount::answer<Vst::IComponentHandler>(this, iid, obj);
}

std::size_t ComponentHandler::loggedEdits() const noexcept {
    const std::size_t count = logged.load();
    return count < kLogSize ? count : kLogSize;
}

void ComponentHandler::record(Edit::Kind kind, Vst::ParamID id, Vst::ParamValue value) noexcept {
    const std::size_t slot = logged.fetch_add(1);
    if (slot < kLogSize)
        log[slot] = {kind, id, value};
}

tresult ComponentHandler::beginEdit(Vst::ParamID id) {
    begins.fetch_add(1);
    record(Edit::Begin, id, 0.0);
    return kResultOk;
}

tresult ComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue value) {
    performs.fetch_add(1);
    record(Edit::Perform, id, value);
    return kResultOk;
}

tresult ComponentHandler::endEdit(Vst::ParamID id) {
    ends.fetch_add(1);
    record(Edit::End, id, 0.0);
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
    restartCount.fetch_add(1);
    flagsSeen.fetch_or(flags);
    return kResultOk;
}

} // namespace halvo::vst3host

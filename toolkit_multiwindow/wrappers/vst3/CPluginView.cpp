#include "toolkit_multiwindow/wrappers/vst3/CPluginView.h"

namespace halvo::vst3 {

using namespace Steinberg;

tresult CPluginView::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    const Uid& id = *reinterpret_cast<const Uid*>(iid);
    if (id == FUnknown::iid || id == IPlugView::iid) {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CPluginView::addRef() {
    return referenceCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 CPluginView::release() {
    const uint32 left = referenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

tresult CPluginView::isPlatformTypeSupported(FIDString) {
    return kNotImplemented;
}

tresult CPluginView::attached(void* parent, FIDString) {
    systemWindow = parent;
    attachedToParent = true;
    return kResultOk;
}

tresult CPluginView::removed() {
    systemWindow = nullptr;
    attachedToParent = false;
    return kResultOk;
}

tresult CPluginView::onWheel(float) {
    return kResultFalse;
}

tresult CPluginView::onKeyDown(char16, int16, int16) {
    return kResultFalse;
}

tresult CPluginView::onKeyUp(char16, int16, int16) {
    return kResultFalse;
}

tresult CPluginView::getSize(ViewRect* size) {
    if (size == nullptr)
        return kInvalidArgument;
    *size = rect;
    return kResultTrue;
}

tresult CPluginView::onSize(ViewRect* newSize) {
    if (newSize != nullptr)
        rect = *newSize;
    return kResultTrue;
}

tresult CPluginView::onFocus(TBool) {
    return kResultFalse;
}

tresult CPluginView::setFrame(IPlugFrame* frame) {
    plugFrame = frame;
    return kResultTrue;
}

tresult CPluginView::canResize() {
    return kResultFalse;
}

tresult CPluginView::checkSizeConstraint(ViewRect*) {
    return kResultFalse;
}

} // namespace halvo::vst3

#include "platform/aax/AAX_CEffectGUI.h"

#include "platform/aax/AAX_IViewContainer.h"

AAX_CEffectGUI::AAX_CEffectGUI() {
    ++liveCount;
}

AAX_CEffectGUI::~AAX_CEffectGUI() {
    --liveCount;
}

AAX_Result AAX_CEffectGUI::Initialize(AAX_CEffectParameters* iEffectParameters) {
    effectParameters = iEffectParameters;
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Uninitialize() {
    if (viewContainer != nullptr) {
        DeleteViewContainer();
        viewContainer = nullptr;
    }
    effectParameters = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::SetViewContainer(AAX_IViewContainer* iViewContainer) {
    if (viewContainer != nullptr)
        DeleteViewContainer();
    viewContainer = iViewContainer;
    if (viewContainer != nullptr)
        CreateViewContainer();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::GetViewSize(AAX_Point* oViewSize) const {
    if (oViewSize == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *oViewSize = AAX_Point{0.0f, 0.0f};
    return AAX_SUCCESS;
}

std::int32_t AAX_CEffectGUI::GetViewContainerType() const {
    return viewContainer != nullptr ? viewContainer->GetType() : AAX_eViewContainer_Type_NULL;
}

void* AAX_CEffectGUI::GetViewContainerPtr() const {
    return viewContainer != nullptr ? viewContainer->GetPtr() : nullptr;
}

#include "platform/aax/AAX_Exports.h"

#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_VCollection.h"

#include <memory>

extern "C" {

ACFRESULT ACFRegisterPlugin(IACFUnknown*, IACFPluginDefinition** ppPluginDefinition) {
    if (ppPluginDefinition == nullptr)
        return ACF_E_POINTER;
    *ppPluginDefinition = nullptr;
    try {
        auto collection = std::make_unique<AAX_VCollection>();
        const AAX_Result result = GetEffectDescriptions(collection.get());
        if (result != AAX_SUCCESS)
            return result;
        *ppPluginDefinition = collection.release();
        return ACF_OK;
    } catch (...) {
        return ACF_E_UNEXPECTED;
    }
}

ACFRESULT ACFRegisterComponent(IACFUnknown*, acfUInt32, IACFComponentDefinition** ppComponentDefinition) {
    // Our host reads the components from the collection; there are no separate definitions.
    if (ppComponentDefinition != nullptr)
        *ppComponentDefinition = nullptr;
    return ACF_E_NOTIMPL;
}

ACFRESULT ACFGetClassFactory(IACFUnknown*, const acfCLSID&, const acfIID&, void** ppOut) {
    // Objects are made through the create procedures of the effect descriptor.
    if (ppOut != nullptr)
        *ppOut = nullptr;
    return ACF_E_NOTIMPL;
}

ACFRESULT ACFCanUnloadNow(IACFUnknown*) {
    return AAX_CEffectParameters::LiveCount() == 0 && AAX_CEffectGUI::LiveCount() == 0 ? ACF_OK : ACF_FALSE;
}

ACFRESULT ACFStartup(IACFUnknown*) {
    return ACF_OK;
}

ACFRESULT ACFShutdown(IACFUnknown*) {
    return ACF_OK;
}

ACFRESULT ACFGetSDKVersion(acfUInt64* oSDKVersion) {
    if (oSDKVersion == nullptr)
        return ACF_E_POINTER;
    *oSDKVersion = kAAXStandInSDKVersion;
    return ACF_OK;
}
}

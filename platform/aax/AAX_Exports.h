#pragma once
// Stand-in for the SDK's export layer: the module entries a host calls, and the description
// entry every AAX module defines for them.

#include "platform/aax/AAX.h"
#include "platform/aax/IACFPluginDefinition.h"

class AAX_ICollection;
class IACFComponentDefinition;

// Defined by the plug-in module: fills the collection the host scans.
AAX_Result GetEffectDescriptions(AAX_ICollection* outCollection);

// The SDK version our stand-in reports: major, minor and revision in the upper bytes.
inline constexpr acfUInt64 kAAXStandInSDKVersion = 0x0002080000000000ull;

extern "C" {
// A new collection described by GetEffectDescriptions; the caller deletes it. The collection's
// failure code is answered (and no definition given) when the description fails.
ACFRESULT ACFRegisterPlugin(IACFUnknown* pUnkHost, IACFPluginDefinition** ppPluginDefinition);
ACFRESULT ACFRegisterComponent(IACFUnknown* pUnkHost, acfUInt32 index,
                               IACFComponentDefinition** ppComponentDefinition);
ACFRESULT ACFGetClassFactory(IACFUnknown* pUnkHost, const acfCLSID& clsid, const acfIID& iid, void** ppOut);
// ACF_OK when no effect or editor object of the module is alive, else ACF_FALSE.
ACFRESULT ACFCanUnloadNow(IACFUnknown* pUnkHost);
ACFRESULT ACFStartup(IACFUnknown* pUnkHost);
ACFRESULT ACFShutdown(IACFUnknown* pUnkHost);
ACFRESULT ACFGetSDKVersion(acfUInt64* oSDKVersion);
}

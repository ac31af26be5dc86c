#pragma once
// The optional controller interfaces the effect answers: note expressions, keyswitches,
// prefetching, channel context, parameter function names, and the PreSonus and NKS extensions.
// The PreSonus and NKS slots follow the order in which our adapter documents them; their
// identifiers are in the table.

#include "platform/vst3/IEditController.h"

namespace Steinberg::Vst {

struct NoteExpressionValueDescription {
    NoteExpressionValue defaultValue;
    NoteExpressionValue minimum;
    NoteExpressionValue maximum;
    int32 stepCount;
};

struct NoteExpressionTypeInfo {
    NoteExpressionTypeID typeId;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 unitId;
    NoteExpressionValueDescription valueDesc;
    ParamID associatedParameterId;
    int32 flags;
};
static_assert(offsetof(NoteExpressionTypeInfo, unitId) == 772);
static_assert(offsetof(NoteExpressionTypeInfo, valueDesc) == 776);
static_assert(offsetof(NoteExpressionTypeInfo, associatedParameterId) == 808);
static_assert(sizeof(NoteExpressionTypeInfo) == 816);

struct KeyswitchInfo {
    KeyswitchTypeID typeId;
    String128 title;
    String128 shortTitle;
    int32 keyswitchMin;
    int32 keyswitchMax;
    int32 keyRemapped;
    int32 unitId;
    int32 flags;
};
static_assert(offsetof(KeyswitchInfo, keyswitchMin) == 516 && sizeof(KeyswitchInfo) == 536);

class INoteExpressionController : public FUnknown {
  public:
    virtual int32 getNoteExpressionCount(int32 busIndex, int16 channel) = 0;
    virtual tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                          NoteExpressionTypeInfo& info) = 0;
    virtual tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   NoteExpressionValue valueNormalized, String128 string) = 0;
    virtual tresult getNoteExpressionValueByString(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   const TChar* string,
                                                   NoteExpressionValue& valueNormalized) = 0;

    static constexpr const Uid& iid = InterfaceIds::kINoteExpressionController;

  protected:
    ~INoteExpressionController() = default;
};

class IKeyswitchController : public FUnknown {
  public:
    virtual int32 getKeyswitchCount(int32 busIndex, int16 channel) = 0;
    virtual tresult getKeyswitchInfo(int32 busIndex, int16 channel, int32 keySwitchIndex,
                                     KeyswitchInfo& info) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIKeyswitchController;

  protected:
    ~IKeyswitchController() = default;
};

enum ePrefetchableSupport : uint32 {
    kIsNeverPrefetchable = 0,
    kIsYetPrefetchable = 1,
    kIsNotYetPrefetchable = 2
};
using PrefetchableSupport = uint32;

class IPrefetchableSupport : public FUnknown {
  public:
    virtual tresult getPrefetchableSupport(PrefetchableSupport& prefetchable) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIPrefetchableSupport;

  protected:
    ~IPrefetchableSupport() = default;
};

namespace ChannelContext {

inline constexpr const char* kChannelNameKey = "channel name";
inline constexpr const char* kChannelColorKey = "channel color";

class IInfoListener : public FUnknown {
  public:
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIInfoListener;

  protected:
    ~IInfoListener() = default;
};

} // namespace ChannelContext

inline constexpr ParamID kNoParamId = 0xFFFFFFFF;

class IParameterFunctionName : public FUnknown {
  public:
    virtual tresult getParameterIDFromFunctionName(UnitID unitId, FIDString functionName,
                                                   ParamID& paramId) = 0;

    static constexpr const Uid& iid = InterfaceIds::kIParameterFunctionName;

  protected:
    ~IParameterFunctionName() = default;
};

} // namespace Steinberg::Vst

namespace Presonus {

using Steinberg::int16;
using Steinberg::int32;
using Steinberg::int64;
using Steinberg::TBool;
using Steinberg::tresult;
using Steinberg::uint32;

class ISoundVariationController : public Steinberg::FUnknown {
  public:
    virtual TBool isSoundVariationEventSupported() = 0;
    virtual int64 getSoundVariationInfo() = 0;
    virtual TBool isDisableKeySwitchesSupported() = 0;
    virtual tresult disableKeySwitches(TBool state) = 0;
    virtual TBool areKeySwitchesDisabled() = 0;

    static constexpr const Steinberg::Uid& iid = Steinberg::InterfaceIds::kISoundVariationController;

  protected:
    ~ISoundVariationController() = default;
};

class IInstrumentController : public Steinberg::FUnknown {
  public:
    enum Capability : int32 {
        kCanReportKeyAssignment = 1,
        kCanReportDrumInstrument = 2,
        kCanReportMiddleC = 3,
        kCanModifyMiddleC = 4,
    };

    virtual TBool queryInstrumentCapability(int32 selector) = 0;
    virtual tresult setInstrumentObserver(void* observer) = 0;
    virtual tresult getKeyAssignment(void* assignment, uint32 pitch, int16 channel) = 0;
    virtual TBool isDrumInstrument(uint32 pitch, int16 channel) = 0;
    virtual tresult getMiddleC(int32& middleC) = 0;
    virtual tresult setMiddleC(int32 middleC) = 0;

    static constexpr const Steinberg::Uid& iid = Steinberg::InterfaceIds::kIInstrumentController;

  protected:
    ~IInstrumentController() = default;
};

} // namespace Presonus

namespace nks {

class INKS1Plugin : public Steinberg::FUnknown {
  public:
    virtual Steinberg::int32 queryNksInfo(Steinberg::int32 code, Steinberg::int64 argument, void* out) = 0;

    static constexpr const Steinberg::Uid& iid = Steinberg::InterfaceIds::kINKS1Plugin;

  protected:
    ~INKS1Plugin() = default;
};

// The host side: one message entry; a non-zero answer is success.
class INKS1Host : public Steinberg::FUnknown {
  public:
    virtual Steinberg::int64 message(Steinberg::int32 code, Steinberg::int32 size, void* bytes,
                                     double option) = 0;

    static constexpr const Steinberg::Uid& iid = Steinberg::InterfaceIds::kINKS1Host;

  protected:
    ~INKS1Host() = default;
};

} // namespace nks

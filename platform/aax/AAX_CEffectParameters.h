#pragma once
// Stand-in for the SDK's effect-parameters base: the parameter manager and packet dispatcher, the
// controller, the default chunk of parameter values ('elck') and the host-facing calls an effect
// overrides. The host calls Initialize once, then parameters, chunks and notifications.

#include "platform/aax/AAX.h"
#include "platform/aax/AAX_CPacketDispatcher.h"
#include "platform/aax/AAX_CParameterManager.h"

#include <atomic>
#include <cstdint>

class AAX_CString;
class AAX_IAutomationDelegate;
class AAX_IController;
class IACFUnknown;

class AAX_CEffectParameters {
  public:
    // The chunk of parameter values every effect has before its own.
    static constexpr AAX_CTypeID kControlsChunkID = AAX_FourCC('e', 'l', 'c', 'k');

    AAX_CEffectParameters();
    virtual ~AAX_CEffectParameters();
    AAX_CEffectParameters(const AAX_CEffectParameters&) = delete;
    AAX_CEffectParameters& operator=(const AAX_CEffectParameters&) = delete;

    // The host object answers as controller and automation delegate.
    virtual AAX_Result Initialize(IACFUnknown* iController);
    virtual AAX_Result Uninitialize();

    virtual AAX_Result NotificationReceived(AAX_CTypeID inNotificationType, const void* inNotificationData,
                                            std::uint32_t inNotificationDataSize);
    // Private-data fields of the context start as the effect says: zeros unless overridden.
    virtual AAX_Result ResetFieldData(AAX_CFieldIndex inFieldIndex, void* oData,
                                      std::uint32_t inDataSize) const;

    virtual AAX_Result GetNumberOfChunks(std::int32_t* oNumChunks) const;
    virtual AAX_Result GetChunkIDFromIndex(std::int32_t iIndex, AAX_CTypeID* oChunkID) const;
    virtual AAX_Result GetChunkSize(AAX_CTypeID iChunkID, std::uint32_t* oSize) const;
    virtual AAX_Result GetChunk(AAX_CTypeID iChunkID, AAX_SPlugInChunk* oChunk) const;
    virtual AAX_Result SetChunk(AAX_CTypeID iChunkID, const AAX_SPlugInChunk* iChunk);

    // Sends the packets of parameters the host changed since the last call.
    virtual AAX_Result GenerateCoefficients();

    virtual AAX_Result GetNumberOfParameters(std::int32_t* oNumControls) const;
    virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID iParameterID, double* oValuePtr) const;
    virtual AAX_Result SetParameterNormalizedValue(AAX_CParamID iParameterID, double iValue);
    // The host's answer to a set request (or its own automation): the value is taken and the
    // parameter's packet marked for the next GenerateCoefficients.
    virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID iParameterID, double iValue,
                                                      AAX_EUpdateSource iSource);
    virtual AAX_Result GetParameterValueString(AAX_CParamID iParameterID, AAX_CString* oValueString,
                                               std::int32_t iMaxLength) const;
    virtual AAX_Result GetParameterValueFromString(AAX_CParamID iParameterID, double* oValuePtr,
                                                   const AAX_CString& iValueString) const;
    virtual AAX_Result GetParameterName(AAX_CParamID iParameterID, AAX_CString* oName) const;
    virtual AAX_Result TouchParameter(AAX_CParamID iParameterID);
    virtual AAX_Result ReleaseParameter(AAX_CParamID iParameterID);

    AAX_IController* Controller() const { return mController; }
    const AAX_CParameterManager& ParameterManager() const { return mParameterManager; }
    const AAX_CPacketDispatcher& PacketDispatcher() const { return mPacketDispatcher; }

    // Objects alive in the process; the module may be unloaded at 0.
    static int LiveCount() { return liveCount.load(); }

  protected:
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }

    AAX_CParameterManager mParameterManager;
    AAX_CPacketDispatcher mPacketDispatcher;
    AAX_IController* mController = nullptr;
    AAX_IAutomationDelegate* mAutomationDelegate = nullptr;

  private:
    inline static std::atomic<int> liveCount{0};
};

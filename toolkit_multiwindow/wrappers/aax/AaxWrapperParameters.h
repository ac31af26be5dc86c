#pragma once
// The AAX effect parameters of one instance: owns the plug-in object, publishes its parameters,
// carries host automation in (packets) and the plug-in's edits out, keeps the state in the extra
// chunk 'tlkt', configures channels from the host's stems, answers the plug-in's notifications
// and renders the instance's blocks.
//
// Threads: EffectInit, chunks and notifications on the host's main thread; packets on the thread
// the host dispatches them on; renderAudio on the render thread (no lock, no allocation); notify on
// whichever thread the plug-in notified from. No exception leaves a host-facing call.

#include "platform/aax/AAX.h"
#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_IDisplayDelegate.h"
#include "platform/aax/AAX_IPacketHandler.h"
#include "toolkit_multiwindow/MidiEvent.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/wrappers/aax/AaxStemFormats.h"

#include <array>
#include <atomic>
#include <cstdint>

class AudioPluginBase;

namespace halvo::aax {

class AaxWrapperParameters : public AAX_CEffectParameters, public Toolkit::PluginObserver {
  public:
    static constexpr AAX_CTypeID kStateChunkID = AAX_FourCC('t', 'l', 'k', 't');
    static constexpr int kScratchSize = 1024; // also the block size the plug-in is prepared for
    static constexpr int kSysexBufferSize = 65540;
    static constexpr int kMaxChannels = 1024;
    static constexpr int kMaxMidiRecords = 4096; // input records of one block; more are dropped
    static constexpr int kEditTextSize = 64;
    // The longest cut ValueToString with a length applies; longer limits show the whole text.
    static constexpr int kMaxCutLength = 62;

    // The create procedure: a new object, or null when the plug-in could not be made.
    static AAX_CEffectParameters* create();

    // The id the host knows a plug-in parameter by: its master bypass for the plug-in's "bypass",
    // the plug-in's own id otherwise (null when the plug-in has none).
    static const char* hostParameterId(Toolkit::PluginInterface& plugin, int index);

    AaxWrapperParameters();
    ~AaxWrapperParameters() override;

    AAX_Result ResetFieldData(AAX_CFieldIndex inFieldIndex, void* oData,
                              std::uint32_t inDataSize) const override;
    AAX_Result GetNumberOfChunks(std::int32_t* oNumChunks) const override;
    AAX_Result GetChunkIDFromIndex(std::int32_t iIndex, AAX_CTypeID* oChunkID) const override;
    AAX_Result GetChunkSize(AAX_CTypeID iChunkID, std::uint32_t* oSize) const override;
    AAX_Result GetChunk(AAX_CTypeID iChunkID, AAX_SPlugInChunk* oChunk) const override;
    AAX_Result SetChunk(AAX_CTypeID iChunkID, const AAX_SPlugInChunk* iChunk) override;
    AAX_Result NotificationReceived(AAX_CTypeID inNotificationType, const void* inNotificationData,
                                    std::uint32_t inNotificationDataSize) override;

    // Toolkit::PluginObserver: codes 1 to 7.
    bool notify(int what, void* data) override;

    // One block of this instance from its algorithm context (an array of field cells).
    void renderAudio(void* const* context) noexcept;

    AudioPluginBase* plugin() const { return pluginInstance; }
    std::int32_t getInputChannelCount() const { return inputChannelCount; }
    std::int32_t getOutputChannelCount() const { return outputChannelCount; }

    // Host automation of one parameter: its value goes to the plug-in without echo. The master
    // bypass is a boolean parameter: true and false become 1 and 0.
    class PacketHandler : public AAX_IPacketHandler {
      public:
        PacketHandler(AAX_CParameterManager* manager, AaxWrapperParameters* owner, int index,
                      bool boolean = false)
            : manager(manager), owner(owner), index(index), boolean(boolean) {}
        PacketHandler* Clone() const override { return new PacketHandler(*this); }
        AAX_Result Call(AAX_CParamID inParamID, AAX_CPacket& ioPacket) const override;

      private:
        AAX_CParameterManager* manager;
        AaxWrapperParameters* owner;
        int index;
        bool boolean;
    };

    // Texts of a float parameter through the plug-in's edit strings.
    class DisplayDelegate : public AAX_IDisplayDelegate<float> {
      public:
        DisplayDelegate(AudioPluginBase* plugin, int index) : plugin(plugin), index(index) {}
        DisplayDelegate* Clone() const override { return new DisplayDelegate(*this); }
        bool ValueToString(float value, AAX_CString* valueString) const override;
        // Cut to maxNumChars whole characters when that is at most kMaxCutLength.
        bool ValueToString(float value, std::int32_t maxNumChars, AAX_CString* valueString) const override;
        bool StringToValue(const AAX_CString& valueString, float* value) const override;

      private:
        AudioPluginBase* plugin;
        int index;
    };

  protected:
    AAX_Result EffectInit() override;

  private:
    struct ChannelPointers {
        std::array<float*, kMaxChannels + 1> inputs; // one more for the side chain
        std::array<float*, kMaxChannels> outputs;
    };

    void applyHostChange(int index, float value) noexcept;
    void releaseCachedState() const noexcept;
    void addParameters();
    int collectMidiInput(void* const* context, std::int32_t blockLength) noexcept;
    bool assembleSysex(const AAX_CMidiStream& stream, std::uint32_t& packet) noexcept;
    bool routeChannels(void* const* context, int& inputCount, int& outputCount) noexcept;
    void renderPiece(void* const* context, int pieceStart, int length, bool lastPiece, int inputCount,
                     int outputCount, int midiCount) noexcept;
    void postMidiOutput(void* const* context, int pieceStart) noexcept;

    AudioPluginBase* pluginInstance = nullptr;
    // Host-caused changes in flight; atomic since packets and editor edits run on different threads.
    std::atomic<std::int32_t> hostEditCounter{0};
    mutable char* cachedState = nullptr;
    mutable std::int32_t cachedStateSize = 0;
    std::int32_t inputChannelCount = 0;
    std::int32_t outputChannelCount = 0;
    std::int32_t hostOutputChannels = 0; // main stem and auxiliary stems
    std::array<float, kScratchSize> silentInputBuffer{};
    std::array<float, kScratchSize> discardOutputBuffer{};
    std::int32_t inputChannelMap[kChannelMapSize] = {};
    std::int32_t outputChannelMap[kChannelMapSize] = {};
    std::array<std::uint8_t, kSysexBufferSize> sysexBuffer{};
    std::int32_t sysexUsed = 0;
    std::array<Toolkit::MidiEvent, kMaxMidiRecords> midiRecords{};
    ChannelPointers blockChannels{};
    ChannelPointers pieceChannels{};
    std::atomic<void* const*> renderContext{nullptr};
};

// The native process procedure: renders each non-null context of the range.
void aaxRenderAudio(void* const inInstancesBegin[], const void* inInstancesEnd);

} // namespace halvo::aax

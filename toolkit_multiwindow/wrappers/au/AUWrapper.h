#pragma once
// The Audio Unit (version 2) effect: one plug-in object from construction to destruction, its
// buses, channel layouts and configurations, properties, parameters and saved state in Audio Unit
// terms, the render path from host buffers to the plug-in, MIDI in and out, and the answers to the
// plug-in's notifications.
//
// Threads: construction, properties, Initialize, Reset, Cleanup, state and destruction on the
// host's main thread; Render, ProcessBufferLists and MIDI input on the render thread, where nothing
// allocates or locks once Initialize has sized the buffers (a host that exceeds its own maximum
// frame count or a plug-in with more than the reserved MIDI output events are the exceptions);
// SetParameter and GetParameter on either; notify on the thread the plug-in notified from. No
// exception leaves a host call.

#include "platform/audiounit/AUMIDIEffectBase.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/wrappers/au/AuChannelLayouts.h"
#include "toolkit_multiwindow/wrappers/au/AuHostKind.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AudioPluginBase;
struct MIDIPacketList;

namespace Toolkit {
struct HostTimeInfo;
}

namespace halvo::au {

// One speaker configuration the plug-in accepted.
struct AuConfiguration {
    std::uint64_t inputMask;
    std::uint64_t outputMask;
    std::uint32_t outputCount;

    bool operator==(const AuConfiguration&) const = default;
};

class AUWrapper : public AUMIDIEffectBase, public Toolkit::PluginObserver {
  public:
    // Private global property through which the view factory reaches the adapter.
    static constexpr AudioUnitPropertyID kWrapperProperty = 0x1A45FFEA;
    // Channel pointers handed to process, per direction (side chains count as inputs).
    static constexpr int kMaxChannelPointers = 64;
    static constexpr int kMaxChannelInfos = 256;
    static constexpr int kMaxLayoutTags = 256;
    static constexpr int kMaxOutputChannels = 1024;
    // MIDI output packets per render, reserved with the plug-in (the framework's MIDI block room):
    // the render thread never grows the list; events beyond it in one block are not sent.
    static constexpr std::int32_t kMidiOutCapacity = 2048;
    // Room for the system-exclusive bytes of one block; a message that does not fit is dropped.
    static constexpr std::uint32_t kSysExRoom = 64 * 1024;

    explicit AUWrapper(AudioComponentInstance instance);
    // Ends this unit's open editors first, then stops and destroys the plug-in object.
    ~AUWrapper() override;

    OSStatus Version() override;
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& size, bool& writable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) override;
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& value) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset) override;
    bool CanScheduleParameters() const override { return false; }
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                AudioBufferList& output, UInt32 frames) noexcept override;
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                    UInt32 frames) noexcept override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override;
    OSStatus SaveState(CFPropertyListRef* data) override;
    OSStatus RestoreState(CFPropertyListRef data) override;
    OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                      CFArrayRef* strings) override;
    Float64 GetLatency() override;
    Float64 GetTailTime() override;
    bool SupportsTail() override;
    bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) override;
    UInt32 SupportedNumChannels(const AUChannelInfo** info) override;
    std::unique_ptr<AUElement> CreateElement(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                             UInt32 startFrame) noexcept override;
    OSStatus HandleSysEx(const UInt8* data, UInt32 length) noexcept override;

    // Toolkit::PluginObserver: codes 1 to 7 and 18.
    bool notify(int what, void* data) override;

    // Property listener for the context name: tells the plug-in the host's channel name.
    static void contextNameChanged(void* userData, AudioUnit unit, AudioUnitPropertyID id,
                                   AudioUnitScope scope, AudioUnitElement element);
    // A copy of a class-info dictionary whose subtype the plug-in lists as compatible, with the
    // subtype rewritten to the plug-in's own code; null otherwise. The caller releases it.
    CFDictionaryRef migrateClassInfo(CFPropertyListRef classInfo);
    // Body of the render-context observer handed out through property 60; any thread.
    void renderContextObserver(const AudioUnitRenderContext* context) noexcept;

    // For the elements and tests.
    AudioPluginBase* plugin() const { return pluginInstance; }
    AuHostKind getHostKind() const { return hostKind; }
    const std::vector<AuConfiguration>& getSupportedConfigurations() const { return supportedConfigurations; }
    const ChannelOrder& getInputChannelOrder() const { return inputChannelOrder; }
    const ChannelOrder& getOutputChannelOrder() const { return outputChannelOrder; }
    // Input elements before the side chains: 1 for an effect with a main input, else 0.
    int getMainInputCount() const { return mainInputCount; }
    std::uint64_t getSideChainMask() const { return sideChainMask; }
    int getSideChainCount() const { return sideChainCount; }

  private:
    void buildSupportedConfigurations();
    void addChannelInfo(int inputs, int outputs);
    void configureElements();
    bool isParameterId(AudioUnitParameterID id) const { return id < static_cast<UInt32>(parameterCount); }
    OSStatus chooseConfiguration(AuConfiguration& chosen, ChannelOrder& inputOrder,
                                 ChannelOrder& outputOrder);
    void reserveRenderBuffers();
    void sendParameterEvent(UInt32 eventType, int index) noexcept;
    void fillHostTimeInfo(Toolkit::HostTimeInfo& info) noexcept;
    void sendMidiOutput(const AudioTimeStamp& timeStamp) noexcept;
    bool reserveMidiOutPackets() noexcept;
    std::vector<std::uint32_t> compatiblePluginIds();

    AudioPluginBase* pluginInstance = nullptr;
    std::uint32_t offlineRender = 0;
    SMPTETime lastSmpteTime{};
    const AudioBufferList* sideChainBuffers = nullptr;
    std::uint32_t scratchCapacity = 0;
    std::vector<float> silentInputBuffer;
    std::vector<float> discardOutputBuffer;
    std::vector<std::vector<float>> instrumentOutputBuffers;
    std::vector<AUChannelInfo> supportedChannelInfo;
    std::vector<AuConfiguration> supportedConfigurations;
    ChannelOrder inputChannelOrder{};
    ChannelOrder outputChannelOrder{};
    AuHostKind hostKind = AuHostKind::Other;
    std::atomic<std::int32_t> hostEditCounter{0};
    std::int32_t midiOutCapacity = 0;
    MIDIPacketList* midiOutPackets = nullptr;
    AUMIDIOutputCallbackStruct midiOutputCallback{};
    // Written by the observer block on any thread, read by the render thread.
    std::atomic<os_workgroup_t> renderWorkgroup{nullptr};

    // Cached at construction; the plug-in does not change them.
    int parameterCount = 0;
    int mainInputCount = 1;
    int sideChainCount = 0;
    std::uint64_t sideChainMask = 0;
    bool instrument = false;
    int midiInputs = 0;
    int midiOutputs = 0;
    // System-exclusive bytes kept until the process that reads them.
    std::vector<std::uint8_t> sysExRoom;
    std::uint32_t sysExUsed = 0;
    bool processedThisRender = false;
};

} // namespace halvo::au

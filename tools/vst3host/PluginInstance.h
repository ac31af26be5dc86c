#pragma once
// One effect made by the factory and driven through its life as a host drives it: initialize
// with the host context, the controller taken from the component (a single-component effect),
// bus arrangements, processing set-up, activation, parameters, state, and the end: deactivate,
// terminate and release every interface, the last release ending the object.
//
// Main thread, except processor(), which the audio thread uses between activate(true) and
// activate(false). Every failed check is a HostFailure with a one-line reason.

#include "platform/vst3/IEditController.h"

#include <cstdint>
#include <string>
#include <vector>

namespace halvo::vst3host {

class ComponentHandler;
class HostApplication;

class PluginInstance {
  public:
    struct Bus {
        Steinberg::Vst::BusInfo info;
        std::string name;
        Steinberg::Vst::SpeakerArrangement arrangement = 0;
    };
    struct Parameter {
        Steinberg::Vst::ParameterInfo info;
        std::string title;
        std::string units;
    };

    PluginInstance(Steinberg::IPluginFactory& factory, const Steinberg::TUID classId, HostApplication& host,
                   ComponentHandler& handler);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // Asks for stereo on every main bus (side chains keep theirs) and reads the buses back.
    void arrangeStereo();
    void setupProcessing(int maxSamplesPerBlock, double sampleRate,
                         Steinberg::int32 processMode = Steinberg::Vst::kRealtime);
    void activate(bool active);
    void readParameters();

    Steinberg::Vst::IAudioProcessor& processor() { return *audioProcessor; }
    Steinberg::Vst::IEditController& controller() { return *editController; }
    Steinberg::Vst::IMidiMapping* midiMapping() { return midiMap; }
    Steinberg::Vst::IUnitInfo* unitInfo() { return units; }

    const std::vector<Bus>& audioInputs() const { return inputs; }
    const std::vector<Bus>& audioOutputs() const { return outputs; }
    int eventInputCount() const { return eventInputs; }
    int eventOutputCount() const { return eventOutputs; }
    const std::vector<Parameter>& parameters() const { return parameterList; }
    std::vector<int> inputChannelCounts() const;
    std::vector<int> outputChannelCounts() const;

    std::vector<std::uint8_t> saveState();
    void loadState(const std::vector<std::uint8_t>& state);

    // A parameter a host may set: visible, writable, neither bypass nor program change.
    static bool isHostEditable(const Steinberg::Vst::ParameterInfo& info);

    // Deactivates when active, terminates and releases every interface; the effect must be gone
    // afterwards and no host object may still be referenced through it.
    void shutDown();

  private:
    template <typename I> I* query(const char* what, bool required);
    std::vector<Bus> readBuses(Steinberg::int32 type, Steinberg::int32 direction);

    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    Steinberg::Vst::IEditController* editController = nullptr;
    Steinberg::Vst::IMidiMapping* midiMap = nullptr;
    Steinberg::Vst::IUnitInfo* units = nullptr;
    HostApplication& host;
    ComponentHandler& handler;
    bool initialized = false;
    bool active = false;
    std::vector<Bus> inputs;
    std::vector<Bus> outputs;
    int eventInputs = 0;
    int eventOutputs = 0;
    std::vector<Parameter> parameterList;
};

} // namespace halvo::vst3host

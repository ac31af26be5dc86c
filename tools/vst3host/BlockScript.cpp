#include "tools/vst3host/BlockScript.h"

#include "tools/vst3host/HostFailure.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/ProcessBlock.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace halvo::vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int kAutomationPeriod = 64;  // blocks per automation cycle
constexpr int kProgramChangeEvery = 8; // blocks
constexpr int kLowestNote = 48;
constexpr float kNoiseLevel = 0.25f;
// Controllers sent on channel 1: modulation, volume, channel pressure and pitch bend.
constexpr CtrlNumber kControllers[] = {1, 7, kAfterTouch, kPitchBend};

// A small hash turned into noise: the same block, bus and channel always carry the same samples.
float noise(std::uint32_t& state) noexcept {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (static_cast<float>(state) / 4294967296.0f * 2.0f - 1.0f) * kNoiseLevel;
}

} // namespace

BlockScript::BlockScript(PluginInstance& plugin, int size) : blockSize(size) {
    const auto& parameters = plugin.parameters();
    auto published = [&](ParamID id) {
        for (const auto& parameter : parameters)
            if (parameter.info.id == id)
                return true;
        return false;
    };
    for (const auto& parameter : parameters) {
        if (!automated && (parameter.info.flags & ParameterInfo::kCanAutomate) &&
            PluginInstance::isHostEditable(parameter.info))
            automated = parameter.info.id;
        if (!programChange && (parameter.info.flags & ParameterInfo::kIsProgramChange))
            programChange = parameter.info.id;
    }
    if (plugin.eventInputCount() == 0)
        return;
    notes = true;
    if (IMidiMapping* mapping = plugin.midiMapping()) {
        for (const CtrlNumber controller : kControllers) {
            ParamID id = 0;
            if (mapping->getMidiControllerAssignment(0, 0, controller, id) != kResultOk)
                continue;
            if (!published(id))
                throw HostFailure("MIDI controller " + std::to_string(controller) + " maps to id " +
                                  std::to_string(id) + ", which is no published parameter");
            controllers.push_back(id);
        }
    }
}

void BlockScript::fill(ProcessBlock& block, int index) const noexcept {
    for (int bus = 0; bus < block.inputBusCount(); ++bus) {
        for (int channel = 0; channel < block.inputChannels(bus); ++channel) {
            auto state = static_cast<std::uint32_t>(index) * 2654435761u +
                         static_cast<std::uint32_t>(bus) * 40503u +
                         static_cast<std::uint32_t>(channel) * 977u + 1u;
            float* samples = block.input(bus, channel);
            for (int i = 0; i < blockSize; ++i)
                samples[i] = noise(state);
        }
    }
    auto& changes = block.parameterChanges();
    if (automated) {
        const double phase = 2.0 * std::numbers::pi * index / kAutomationPeriod;
        changes.add(*automated, 0, 0.5 + 0.4 * std::sin(phase));
        changes.add(*automated, blockSize / 2, 0.5 + 0.4 * std::sin(phase + 0.05));
    }
    for (std::size_t c = 0; c < controllers.size(); ++c)
        changes.add(controllers[c], static_cast<int32>(8 * c),
                    static_cast<double>((index + 17 * c) % 128) / 127.0);
    if (programChange && index % kProgramChangeEvery == 0)
        changes.add(*programChange, 0, static_cast<double>((index / kProgramChangeEvery) % 128) / 127.0);
    if (!notes)
        return;
    Event on{};
    on.type = Event::kNoteOnEvent;
    on.sampleOffset = 16;
    on.noteOn.channel = 0;
    on.noteOn.pitch = static_cast<int16>(kLowestNote + index % 24);
    on.noteOn.velocity = 0.8f;
    on.noteOn.length = blockSize - 32;
    on.noteOn.noteId = index;
    block.events().addEvent(on);
    Event off{};
    off.type = Event::kNoteOffEvent;
    off.sampleOffset = blockSize - 16;
    off.noteOff.channel = 0;
    off.noteOff.pitch = on.noteOn.pitch;
    off.noteOff.velocity = 0.5f;
    off.noteOff.noteId = index;
    block.events().addEvent(off);
}

long BlockScript::pointsIn(int blocks) const {
    long points = (automated ? 2L : 0L) * blocks + static_cast<long>(controllers.size()) * blocks;
    if (programChange)
        points += (blocks + kProgramChangeEvery - 1) / kProgramChangeEvery;
    return points;
}

long BlockScript::eventsIn(int blocks) const {
    return notes ? 2L * blocks : 0L;
}

} // namespace halvo::vst3host

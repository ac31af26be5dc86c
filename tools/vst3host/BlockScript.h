#pragma once
// What the host sends in block n, the same for every instance and every run: input noise, the
// automation of one parameter, and, when the effect has an event input, notes, MIDI controllers
// (through the effect's own controller mapping) and program changes. Chosen and checked on the
// main thread at construction; fill runs on the audio thread and never allocates.

#include "platform/vst3/IEditController.h"

#include <optional>
#include <vector>

namespace halvo::vst3host {

class PluginInstance;
class ProcessBlock;

class BlockScript {
  public:
    BlockScript(PluginInstance& plugin, int blockSize);

    void fill(ProcessBlock& block, int index) const noexcept;

    // The parameter automated by the audio thread, if any.
    std::optional<Steinberg::Vst::ParamID> automatedParameter() const { return automated; }
    int controllerCount() const { return static_cast<int>(controllers.size()); }
    bool sendsNotes() const { return notes; }
    bool sendsProgramChanges() const { return programChange.has_value(); }
    // Automation points and events of the first `blocks` blocks.
    long pointsIn(int blocks) const;
    long eventsIn(int blocks) const;

  private:
    int blockSize;
    std::optional<Steinberg::Vst::ParamID> automated;
    std::optional<Steinberg::Vst::ParamID> programChange;
    bool notes = false;
    std::vector<Steinberg::Vst::ParamID> controllers;
};

} // namespace halvo::vst3host

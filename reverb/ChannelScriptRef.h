#pragma once
// What the script's "Channel" instances hold: the plug-in and an output channel index, resolved
// at every call. A set-up of the channel configuration rebuilds the plug-in's records, so an
// instance kept by a script across it never reaches a freed record; past the current records it
// reads 0.0 and speaker 0 and ignores writes. Main thread only (the record's fields themselves
// are shared with the audio thread as atomics).

#include <cstddef>
#include <cstdint>

namespace halvo::tarrow {

class Plugin;
class PluginChannel;

class ChannelScriptRef {
  public:
    ChannelScriptRef(Plugin& plugin, std::size_t index) noexcept : plugin(&plugin), index(index) {}

    std::uint64_t getSpeaker() const noexcept;
    // Not checked to be one speaker bit: the audio code finds no parameter for anything else.
    void setSpeaker(std::uint64_t speaker) noexcept;
    // The held value since the previous read; the read restarts the hold with the next block.
    float getPeak() noexcept;
    float getRmsSquared() noexcept;

    std::size_t getIndex() const noexcept { return index; }

  private:
    PluginChannel* record() const noexcept;

    Plugin* plugin;
    std::size_t index;
};

} // namespace halvo::tarrow

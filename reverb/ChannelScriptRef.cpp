#include "reverb/ChannelScriptRef.h"

#include "reverb/Plugin.h"
#include "reverb/PluginChannel.h"

namespace halvo::tarrow {

PluginChannel* ChannelScriptRef::record() const noexcept {
    auto& channels = plugin->getOutputChannels();
    return index < channels.size() ? channels[index].get() : nullptr;
}

std::uint64_t ChannelScriptRef::getSpeaker() const noexcept {
    const PluginChannel* channel = record();
    return channel != nullptr ? channel->getSpeaker() : 0;
}

void ChannelScriptRef::setSpeaker(std::uint64_t speaker) noexcept {
    if (PluginChannel* channel = record())
        channel->setSpeaker(speaker);
}

float ChannelScriptRef::getPeak() noexcept {
    PluginChannel* channel = record();
    return channel != nullptr ? channel->getPeak() : 0.0f;
}

float ChannelScriptRef::getRmsSquared() noexcept {
    PluginChannel* channel = record();
    return channel != nullptr ? channel->getRmsSquared() : 0.0f;
}

} // namespace halvo::tarrow

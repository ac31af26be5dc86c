#include "toolkit_multiwindow/wrappers/au/AuBusLayout.h"

#include "toolkit_multiwindow/wrappers/au/AUWrapper.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace halvo::au {

namespace {

// Names are cut to what fits in 16 bytes, as hosts have always been shown them.
constexpr std::size_t kElementNameBytes = 16;
constexpr std::size_t kFormatBytes = 64;

} // namespace

AuBusLayout::AuBusLayout(AUWrapper& owner, AudioUnitScope scope, int busIndex) noexcept
    : owner(owner), input(scope == kAudioUnitScope_Input), bus(busIndex) {
    layout.mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
}

bool AuBusLayout::isSideChain() const {
    return input && owner.getSideChainCount() > 0 && bus >= owner.getMainInputCount();
}

std::vector<std::uint64_t> AuBusLayout::allowedMasks() const {
    // The side chain keeps its own layout, whatever the main buses accept.
    if (isSideChain())
        return {owner.getSideChainMask()};
    std::vector<std::uint64_t> masks;
    for (const AuConfiguration& configuration : owner.getSupportedConfigurations())
        masks.push_back(input ? configuration.inputMask : configuration.outputMask);
    return masks;
}

OSStatus AuBusLayout::setStreamFormat(AUIOElement& element, const AudioStreamBasicDescription& format) {
    const int channels = static_cast<int>(format.mChannelsPerFrame);
    const std::vector<std::uint64_t> masks = allowedMasks();
    const auto found = std::find_if(masks.begin(), masks.end(),
                                    [&](std::uint64_t mask) { return std::popcount(mask) == channels; });
    if (found == masks.end())
        return kAudioUnitErr_FormatNotSupported;

    element.AUIOElement::SetStreamFormat(format);
    char name[kFormatBytes] = {};
    const char* prefix = input ? "In" : "Out";
    if (channels == 1)
        std::snprintf(name, sizeof name, "%s %d", prefix, bus + 1);
    else if (channels == 2)
        std::snprintf(name, sizeof name, "%s %d/%d", prefix, 2 * bus + 1, 2 * bus + 2);
    else
        std::snprintf(name, sizeof name, "%s %d-%d", prefix, bus * channels + 1, bus * channels + channels);
    name[kElementNameBytes - 1] = '\0';
    CFStringRef text = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
    element.SetName(text);
    CFRelease(text);
    layout.mChannelLayoutTag = speakerLayoutToAuLayoutTag(*found);
    return noErr;
}

UInt32 AuBusLayout::getChannelLayoutTags(AudioChannelLayoutTag* tags) const {
    std::vector<AudioChannelLayoutTag> collected;
    for (const std::uint64_t mask : allowedMasks())
        for (const AudioChannelLayoutTag tag : hostAuLayoutTags(owner.getHostKind(), mask))
            if (collected.size() < AUWrapper::kMaxLayoutTags &&
                std::find(collected.begin(), collected.end(), tag) == collected.end())
                collected.push_back(tag);
    if (tags != nullptr)
        std::copy(collected.begin(), collected.end(), tags);
    return static_cast<UInt32>(collected.size());
}

UInt32 AuBusLayout::getAudioChannelLayout(AudioChannelLayout* out, bool& writable) const {
    if (out != nullptr)
        std::memcpy(out, &layout, kLayoutSize);
    writable = true;
    return kLayoutSize;
}

OSStatus AuBusLayout::setAudioChannelLayout(const AUIOElement& element, const AudioChannelLayout& requested) {
    const std::uint64_t mask = auLayoutTagToSpeakerLayout(requested.mChannelLayoutTag);
    if (std::popcount(mask) != static_cast<int>(element.NumberChannels()))
        return kAudioUnitErr_FormatNotSupported;
    const std::vector<std::uint64_t> masks = allowedMasks();
    if (std::find(masks.begin(), masks.end(), mask) == masks.end())
        return kAudioUnitErr_FormatNotSupported;
    layout.mChannelLayoutTag = requested.mChannelLayoutTag;
    return noErr;
}

} // namespace halvo::au

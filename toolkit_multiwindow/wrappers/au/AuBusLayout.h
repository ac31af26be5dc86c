#pragma once
// What the adapter's input and output elements share: the owning adapter, the bus index and the
// element's channel layout, with the format, name and layout rules of one bus. A refused format
// or layout leaves the element as it was. Main thread.

#include "platform/audiounit/AUIOElement.h"

namespace halvo::au {

class AUWrapper;

class AuBusLayout {
  public:
    static constexpr UInt32 kLayoutSize = sizeof(AudioChannelLayout);

    AuBusLayout(AUWrapper& owner, AudioUnitScope scope, int busIndex) noexcept;

    // Names the element and picks its tag; -10868 for a channel count no configuration has.
    OSStatus setStreamFormat(AUIOElement& element, const AudioStreamBasicDescription& format);
    UInt32 getChannelLayoutTags(AudioChannelLayoutTag* tags) const;
    UInt32 getAudioChannelLayout(AudioChannelLayout* layout, bool& writable) const;
    OSStatus setAudioChannelLayout(const AUIOElement& element, const AudioChannelLayout& layout);

    AudioChannelLayoutTag tag() const { return layout.mChannelLayoutTag; }
    int busIndex() const { return bus; }

  private:
    bool isSideChain() const;
    // The masks this bus may take: the configurations' masks of its direction, or the side-chain mask.
    std::vector<std::uint64_t> allowedMasks() const;

    AUWrapper& owner;
    bool input;
    int bus;
    AudioChannelLayout layout{};
};

} // namespace halvo::au

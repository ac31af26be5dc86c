#pragma once
// Our stand-in for the SDK's input or output bus: its stream format, its channel layout hooks and
// the buffers it renders into (non-interleaved 32-bit float, sized when the unit initialises).

#include "platform/audiounit/AUElement.h"

#include <cstddef>
#include <vector>

class AUIOElement : public AUElement {
  public:
    // 44.1 kHz stereo, the SDK's default.
    explicit AUIOElement(AUBase& audioUnit);

    const AudioStreamBasicDescription& GetStreamFormat() const { return streamFormat; }
    // Takes the format; derived elements may refuse it.
    virtual OSStatus SetStreamFormat(const AudioStreamBasicDescription& format);

    // Layout hooks; the defaults tell no layout.
    virtual UInt32 GetChannelLayoutTags(AudioChannelLayoutTag* tags);
    virtual UInt32 GetAudioChannelLayout(AudioChannelLayout* layout, bool& writable);
    virtual OSStatus SetAudioChannelLayout(const AudioChannelLayout& layout);

    // Room for frames per channel of the current format; allocates (main thread).
    void AllocateBuffer(UInt32 maxFrames);
    // Points the list at the element's own buffers for frames samples.
    AudioBufferList& PrepareBuffer(UInt32 frames) noexcept;
    // Points the list at the caller's buffers (at most the element's channel count).
    void SetBufferList(const AudioBufferList& buffers) noexcept;
    AudioBufferList& GetBufferList() noexcept {
        return *reinterpret_cast<AudioBufferList*>(listMemory.data());
    }
    UInt32 NumberChannels() const { return streamFormat.mChannelsPerFrame; }

  private:
    AudioStreamBasicDescription streamFormat;
    std::vector<float> bufferMemory;
    std::vector<std::max_align_t> listMemory;
    UInt32 bufferFrames = 0;
    UInt32 bufferChannels = 0;
};

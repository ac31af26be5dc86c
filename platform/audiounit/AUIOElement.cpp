#include "platform/audiounit/AUIOElement.h"

#include "platform/audiounit/CAStreamBasicDescription.h"

#include <algorithm>

namespace {

constexpr Float64 kDefaultSampleRate = 44100.0;
constexpr UInt32 kDefaultChannels = 2;

} // namespace

AUIOElement::AUIOElement(AUBase& audioUnit)
    : AUElement(audioUnit),
      streamFormat(CAStreamBasicDescription::canonical(kDefaultSampleRate, kDefaultChannels)) {
    AllocateBuffer(0);
}

OSStatus AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format) {
    streamFormat = format;
    return noErr;
}

UInt32 AUIOElement::GetChannelLayoutTags(AudioChannelLayoutTag*) {
    return 0;
}

UInt32 AUIOElement::GetAudioChannelLayout(AudioChannelLayout*, bool& writable) {
    writable = false;
    return 0;
}

OSStatus AUIOElement::SetAudioChannelLayout(const AudioChannelLayout&) {
    return kAudioUnitErr_PropertyNotWritable;
}

void AUIOElement::AllocateBuffer(UInt32 maxFrames) {
    const UInt32 channels = NumberChannels();
    bufferFrames = maxFrames;
    bufferChannels = channels;
    bufferMemory.assign(static_cast<std::size_t>(channels) * maxFrames, 0.0f);
    const std::size_t bytes = audioBufferListSize(channels);
    listMemory.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), std::max_align_t{});
    PrepareBuffer(maxFrames);
}

AudioBufferList& AUIOElement::PrepareBuffer(UInt32 frames) noexcept {
    AudioBufferList& list = GetBufferList();
    const UInt32 channels = bufferChannels;
    const UInt32 length = std::min(frames, bufferFrames);
    list.mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c) {
        list.mBuffers[c].mNumberChannels = 1;
        list.mBuffers[c].mDataByteSize = length * sizeof(float);
        list.mBuffers[c].mData = bufferMemory.data() + static_cast<std::size_t>(c) * bufferFrames;
    }
    return list;
}

void AUIOElement::SetBufferList(const AudioBufferList& buffers) noexcept {
    AudioBufferList& list = GetBufferList();
    const std::size_t room = listMemory.size() * sizeof(std::max_align_t);
    const auto fit = static_cast<UInt32>((room - offsetof(AudioBufferList, mBuffers)) / sizeof(AudioBuffer));
    list.mNumberBuffers = std::min(buffers.mNumberBuffers, fit);
    for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
        list.mBuffers[c] = buffers.mBuffers[c];
}

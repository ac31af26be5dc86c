#include "platform/audiounit/CAStreamBasicDescription.h"

namespace {

template <typename T> bool matches(T a, T b) {
    return a == T{} || b == T{} || a == b;
}

} // namespace

AudioStreamBasicDescription CAStreamBasicDescription::canonical(Float64 sampleRate, UInt32 channels) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    format.mBytesPerPacket = sizeof(Float32);
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = sizeof(Float32);
    format.mChannelsPerFrame = channels;
    format.mBitsPerChannel = 32;
    return format;
}

bool CAStreamBasicDescription::IsEquivalent(const AudioStreamBasicDescription& a,
                                            const AudioStreamBasicDescription& b) {
    return matches(a.mSampleRate, b.mSampleRate) && matches(a.mFormatID, b.mFormatID) &&
           matches(a.mFormatFlags, b.mFormatFlags) && matches(a.mBytesPerPacket, b.mBytesPerPacket) &&
           matches(a.mFramesPerPacket, b.mFramesPerPacket) && matches(a.mBytesPerFrame, b.mBytesPerFrame) &&
           matches(a.mChannelsPerFrame, b.mChannelsPerFrame) && matches(a.mBitsPerChannel, b.mBitsPerChannel);
}

#include "platform/audiounit/AUMIDIBase.h"

OSStatus AUMIDIBase::MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) noexcept {
    const auto message = static_cast<UInt8>(status & 0xF0);
    const auto channel = static_cast<UInt8>(status & 0x0F);
    return HandleMidiEvent(message, channel, static_cast<UInt8>(data1), static_cast<UInt8>(data2),
                           offsetSampleFrame);
}

OSStatus AUMIDIBase::SysEx(const UInt8* data, UInt32 length) noexcept {
    if (data == nullptr && length > 0)
        return kAudio_ParamError;
    return HandleSysEx(data, length);
}

OSStatus AUMIDIBase::HandleMidiEvent(UInt8, UInt8, UInt8, UInt8, UInt32) noexcept {
    return noErr;
}

OSStatus AUMIDIBase::HandleSysEx(const UInt8*, UInt32) noexcept {
    return noErr;
}

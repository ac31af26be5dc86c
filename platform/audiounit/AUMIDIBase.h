#pragma once
// Our stand-in for the SDK's MIDI mix-in: the MIDI entries of a unit split a status byte into
// message and channel and hand events and system-exclusive messages to the unit's hooks.

#include "platform/audiounit/AUBase.h"

class AUMIDIBase {
  public:
    explicit AUMIDIBase(AUBase& base) : base(base) {}
    virtual ~AUMIDIBase() = default;
    AUMIDIBase(const AUMIDIBase&) = delete;
    AUMIDIBase& operator=(const AUMIDIBase&) = delete;

    // Host entries (render thread).
    OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) noexcept;
    OSStatus SysEx(const UInt8* data, UInt32 length) noexcept;

    virtual OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                                     UInt32 startFrame) noexcept;
    virtual OSStatus HandleSysEx(const UInt8* data, UInt32 length) noexcept;

    AUBase& GetAUBase() const { return base; }

  private:
    AUBase& base;
};

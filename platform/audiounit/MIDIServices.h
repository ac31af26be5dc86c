#pragma once
// Our stand-in for the CoreMIDI packet list: packets of up to 256 bytes, packed to four bytes as
// on the real platform (268 bytes per packet).

#include "platform/audiounit/CoreAudioTypes.h"

using MIDITimeStamp = UInt64;

#pragma pack(push, 4)
struct MIDIPacket {
    MIDITimeStamp timeStamp;
    UInt16 length;
    Byte data[256];
};
struct MIDIPacketList {
    UInt32 numPackets;
    MIDIPacket packet[1];
};
#pragma pack(pop)
static_assert(sizeof(MIDIPacket) == 268);
static_assert(sizeof(MIDIPacketList) == 272);

// The packet after `packet`; packets are laid out one after another, each its full size here.
inline MIDIPacket* MIDIPacketNext(const MIDIPacket* packet) {
    return const_cast<MIDIPacket*>(packet) + 1;
}

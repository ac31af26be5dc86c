#pragma once
// Stand-in for a MIDI node of the algorithm context: the packets of the block (input nodes),
// packets posted back (output nodes) and the transport (the transport node).

#include "platform/aax/AAX.h"

class AAX_ITransport;

class AAX_IMIDINode {
  public:
    virtual ~AAX_IMIDINode() = default;
    virtual AAX_CMidiStream* GetNodeBuffer() = 0;
    virtual AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) = 0;
    virtual AAX_ITransport* GetTransport() = 0;
};

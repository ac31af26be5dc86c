#pragma once
// Stand-in for the SDK's packet handler: turns a parameter's change into its port's packet.

#include "platform/aax/AAX.h"

class AAX_CPacket;

class AAX_IPacketHandler {
  public:
    virtual ~AAX_IPacketHandler() = default;
    virtual AAX_IPacketHandler* Clone() const = 0;
    virtual AAX_Result Call(AAX_CParamID inParamID, AAX_CPacket& ioPacket) const = 0;
};

#pragma once
// Our stand-in for the SDK's output bus.

#include "platform/audiounit/AUIOElement.h"

class AUOutputElement : public AUIOElement {
  public:
    explicit AUOutputElement(AUBase& audioUnit) : AUIOElement(audioUnit) {}
};

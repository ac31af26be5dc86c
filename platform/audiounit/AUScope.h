#pragma once
// Our stand-in for the SDK's scope: the elements of the global, input or output scope, created
// through the unit's CreateElement as the count grows.

#include "platform/audiounit/AUElement.h"

#include <memory>
#include <vector>

class AUIOElement;

class AUScope {
  public:
    AUScope(AUBase& creator, AudioUnitScope scope) : creator(creator), scope(scope) {}

    AudioUnitScope GetScope() const { return scope; }
    UInt32 GetNumberOfElements() const { return static_cast<UInt32>(elements.size()); }
    // Creates the missing elements or drops the surplus ones.
    void SetNumberOfElements(UInt32 count);
    // Null when there is none.
    AUElement* GetElement(UInt32 index) const;
    AUIOElement* GetIOElement(UInt32 index) const;
    // Throws kAudioUnitErr_InvalidElement (as an OSStatus) when there is none.
    AUElement& SafeGetElement(UInt32 index) const;

  private:
    AUBase& creator;
    AudioUnitScope scope;
    std::vector<std::unique_ptr<AUElement>> elements;
};

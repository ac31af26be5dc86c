#include "platform/audiounit/AUScope.h"

#include "platform/audiounit/AUBase.h"
#include "platform/audiounit/AUIOElement.h"

void AUScope::SetNumberOfElements(UInt32 count) {
    while (elements.size() > count)
        elements.pop_back();
    while (elements.size() < count)
        elements.push_back(creator.CreateElement(scope, static_cast<AudioUnitElement>(elements.size())));
}

AUElement* AUScope::GetElement(UInt32 index) const {
    return index < elements.size() ? elements[index].get() : nullptr;
}

AUIOElement* AUScope::GetIOElement(UInt32 index) const {
    return dynamic_cast<AUIOElement*>(GetElement(index));
}

AUElement& AUScope::SafeGetElement(UInt32 index) const {
    AUElement* element = GetElement(index);
    if (element == nullptr)
        throw OSStatus{kAudioUnitErr_InvalidElement};
    return *element;
}

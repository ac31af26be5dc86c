#include "platform/audiounit/ComponentBase.h"

AudioComponentDescription ComponentBase::GetComponentDescription() const {
    AudioComponentDescription description{};
    AudioComponentGetDescription(AudioComponentInstanceGetComponent(componentInstance), &description);
    return description;
}

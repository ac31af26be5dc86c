#include "toolkit_multiwindow/wrappers/au/AUWrapperInputElement.h"

#include "toolkit_multiwindow/wrappers/au/AUWrapper.h"

namespace halvo::au {

AUWrapperInputElement::AUWrapperInputElement(AUWrapper& owner, int busIndex)
    : AUInputElement(owner), busLayout(owner, kAudioUnitScope_Input, busIndex) {}

OSStatus AUWrapperInputElement::SetStreamFormat(const AudioStreamBasicDescription& format) {
    return busLayout.setStreamFormat(*this, format);
}

UInt32 AUWrapperInputElement::GetChannelLayoutTags(AudioChannelLayoutTag* tags) {
    return busLayout.getChannelLayoutTags(tags);
}

UInt32 AUWrapperInputElement::GetAudioChannelLayout(AudioChannelLayout* layout, bool& writable) {
    return busLayout.getAudioChannelLayout(layout, writable);
}

OSStatus AUWrapperInputElement::SetAudioChannelLayout(const AudioChannelLayout& layout) {
    return busLayout.setAudioChannelLayout(*this, layout);
}

} // namespace halvo::au

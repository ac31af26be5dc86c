#include "toolkit_multiwindow/wrappers/au/AUWrapperOutputElement.h"

#include "toolkit_multiwindow/wrappers/au/AUWrapper.h"

namespace halvo::au {

AUWrapperOutputElement::AUWrapperOutputElement(AUWrapper& owner, int busIndex)
    : AUOutputElement(owner), busLayout(owner, kAudioUnitScope_Output, busIndex) {}

OSStatus AUWrapperOutputElement::SetStreamFormat(const AudioStreamBasicDescription& format) {
    return busLayout.setStreamFormat(*this, format);
}

UInt32 AUWrapperOutputElement::GetChannelLayoutTags(AudioChannelLayoutTag* tags) {
    return busLayout.getChannelLayoutTags(tags);
}

UInt32 AUWrapperOutputElement::GetAudioChannelLayout(AudioChannelLayout* layout, bool& writable) {
    return busLayout.getAudioChannelLayout(layout, writable);
}

OSStatus AUWrapperOutputElement::SetAudioChannelLayout(const AudioChannelLayout& layout) {
    return busLayout.setAudioChannelLayout(*this, layout);
}

} // namespace halvo::au

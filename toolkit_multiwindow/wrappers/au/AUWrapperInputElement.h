#pragma once
// The adapter's input bus: the SDK's input element with the adapter's names, stream-format
// checks and channel layouts.

#include "platform/audiounit/AUInputElement.h"
#include "toolkit_multiwindow/wrappers/au/AuBusLayout.h"

namespace halvo::au {

class AUWrapperInputElement : public AUInputElement {
  public:
    AUWrapperInputElement(AUWrapper& owner, int busIndex);

    OSStatus SetStreamFormat(const AudioStreamBasicDescription& format) override;
    UInt32 GetChannelLayoutTags(AudioChannelLayoutTag* tags) override;
    UInt32 GetAudioChannelLayout(AudioChannelLayout* layout, bool& writable) override;
    OSStatus SetAudioChannelLayout(const AudioChannelLayout& layout) override;

    AudioChannelLayoutTag layoutTag() const { return busLayout.tag(); }

  private:
    AuBusLayout busLayout;
};

} // namespace halvo::au

#pragma once
// Our stand-in for the SDK's input bus: where its audio comes from (another unit's output or the
// host's render callback) and the pull that fetches it into the element's buffers.

#include "platform/audiounit/AUIOElement.h"

class AUInputElement : public AUIOElement {
  public:
    explicit AUInputElement(AUBase& audioUnit) : AUIOElement(audioUnit) {}

    void SetConnection(const AudioUnitConnection& connection);
    void SetInputCallback(AURenderCallback proc, void* refCon);
    // Connected to a unit or to a render callback.
    bool IsActive() const { return connection.sourceAudioUnit != nullptr || callback != nullptr; }
    // Fills the element's buffer list for this time stamp; kAudioUnitErr_NoConnection when
    // nothing feeds the element. Audio thread.
    OSStatus PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                       AudioUnitElement element, UInt32 frames) noexcept;

  private:
    AudioUnitConnection connection{};
    AURenderCallback callback = nullptr;
    void* callbackRefCon = nullptr;
};

#include "platform/audiounit/AUInputElement.h"

void AUInputElement::SetConnection(const AudioUnitConnection& newConnection) {
    connection = newConnection;
    if (connection.sourceAudioUnit != nullptr)
        callback = nullptr;
}

void AUInputElement::SetInputCallback(AURenderCallback proc, void* refCon) {
    callback = proc;
    callbackRefCon = refCon;
    if (proc != nullptr)
        connection = AudioUnitConnection{};
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                                   AudioUnitElement element, UInt32 frames) noexcept {
    if (!IsActive())
        return kAudioUnitErr_NoConnection;
    AudioBufferList& list = PrepareBuffer(frames);
    if (callback != nullptr)
        return callback(callbackRefCon, &flags, &timeStamp, element, frames, &list);
    return AudioUnitRender(connection.sourceAudioUnit, &flags, &timeStamp, connection.sourceOutputNumber,
                           frames, &list);
}

#pragma once
// One per plug-in instance: links its "dryWet" and "reverbTime" gestures with every other instance
// in the process. The editor drives the sender side; every instance, the sender included, receives
// and moves its own parameter by the sender's normalised delta from its own start.
//
// Message codes: 0 dry/wet gesture begins (data non-zero) or ends (data zero); 1 dry/wet moved,
// data points to the float delta; 2 and 3 the same for reverb time. Other codes are ignored.

#include "common/utils/InterPluginNotificationListener.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AudioPluginBase;

namespace halvo::common::utils {
class InterPluginCommunicator;
}

namespace halvo::tarrow::view_model {

class InterPluginViewModel : public common::utils::InterPluginNotificationListener {
  public:
    static constexpr std::uint32_t kDryWetEditing = 0;
    static constexpr std::uint32_t kDryWetDelta = 1;
    static constexpr std::uint32_t kReverbTimeEditing = 2;
    static constexpr std::uint32_t kReverbTimeDelta = 3;

    // Registers with the process-wide communicator. Its plug-in must stay whole while another
    // instance can broadcast; the link calls it from the broadcasting thread.
    InterPluginViewModel(AudioPluginBase* plugin, std::uint32_t dryWetParameter,
                         std::uint32_t reverbTimeParameter);
    // Unregisters, then ends for the other instances every gesture this one began and did not
    // end. Its own plug-in is not called: the view model dies while its plug-in is torn down.
    ~InterPluginViewModel();
    InterPluginViewModel(const InterPluginViewModel&) = delete;
    InterPluginViewModel& operator=(const InterPluginViewModel&) = delete;

    // The sender side, called by the editor. Off the audio thread.
    void setDryWetEditing(bool editing);
    void setDryWetValue(float value);
    void setReverbTailTimeEditing(bool editing);
    void setReverbTailTimeValue(float value);

    void onInterPluginNotification(std::uint32_t code, InterPluginViewModel* sender, void* data) override;

  private:
    // One linked parameter; the start is atomic because broadcasts may come from several threads.
    struct Link {
        std::uint32_t parameter;
        std::atomic<float> start{0.0f};
        std::atomic<std::uint32_t> openGestures{0}; // begun by this instance's editor, not ended
    };

    void setEditing(Link& link, std::uint32_t code, bool editing);
    void sendDelta(Link& link, std::uint32_t code, float value);
    void receiveEditing(Link& link, void* data);
    void receiveDelta(Link& link, void* data);
    void endOpenGestures(Link& link, std::uint32_t code);

    std::shared_ptr<common::utils::InterPluginCommunicator> communicator;
    AudioPluginBase* plugin;
    Link dryWet;
    Link reverbTime;
};

} // namespace halvo::tarrow::view_model

#pragma once
// The one road from the data model to the engine's chains. It listens to the position list, the
// current position and its two strips, and to the edit gestures of "width" and "reverbTime", and
// takes the values a host sets for those two without a gesture; from them it builds the
// description of the current listening set-up and hands it to the engine, but only when it
// differs from the last one handed over, since every description costs a chain build.
//
// The tree side runs on the main thread (start, state loading, the editor, gesture ends), never
// the audio thread: a description allocates and queues a build. A gesture that ends on another
// thread is taken up by a job on the main thread's queue. One more thread may send: the worker
// that takes up a host's width and reverb time (takeUpHostValues). It never reads the tree but the
// description of the current position kept from it; that description, the two values, the last
// description sent and every hand-over to the engine are kept under one mutex, held only to
// compose and hand over a description and, at start, for the engine's set-up (which may wait for
// one block). Failures of the tree (a value of the wrong kind in a loaded state) are logged and
// keep the running chain; nothing escapes to the caller.

#include "reverb/HallReverbTime.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "value/ValueTree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AudioPluginBase;

namespace halvo {
template <typename T> class ThreadPool;
class RealtimeThreadPool;
namespace utils {
class DispatchMain;
}
} // namespace halvo

namespace halvo::tarrow::audioviewmodel {

class ImpulseAudioViewModel : public ValueTree::Listener, public Toolkit::PluginObserver {
  public:
    using PositionProcessorDTO = audioprocessor::PositionProcessorDTO;
    using Matrix = std::vector<std::vector<double>>;

    // For tests: replacements for the engine's setNewData and setGain. Production leaves both empty
    // and every description and gain goes straight to the engine.
    struct EngineTap {
        std::function<void(const PositionProcessorDTO&)> description;
        std::function<void(float)> gain;
    };

    // Registers with the plug-in for gesture changes and its destruction; touches nothing else.
    // isPresetCreation answers the setting "presetCreation" whenever it is asked.
    ImpulseAudioViewModel(audioprocessor::ImpulseAudioProcessor* processor, AudioPluginBase* plugin,
                          std::uint32_t widthParameter, std::uint32_t reverbTimeParameter,
                          std::function<bool()> isPresetCreation);
    ~ImpulseAudioViewModel() override;
    ImpulseAudioViewModel(const ImpulseAudioViewModel&) = delete;
    ImpulseAudioViewModel& operator=(const ImpulseAudioViewModel&) = delete;

    // Swaps in a new position list (state load, A/B switch), takes up width and reverb time and
    // sends its current position.
    void setDataModel(const ValueTree& positionList);

    // Any thread but the audio thread: width and reverb time as plain parameter values set by the
    // host without a gesture. Sends the current position's description when they change it;
    // values the parameters no longer hold are passed over (newer ones follow).
    void takeUpHostValues(float widthPlain, float reverbTimeSeconds);
    // Any thread but the audio thread: the five bands as their parameters hold them (at
    // PluginParameters::eqBandIndex). Whether they differ from the current position's description;
    // when apply, that description takes them and is sent (the tree is the main thread's to write).
    bool takeUpHostBands(bool apply);
    // Main thread: the current position's description from the tree, sent when it is new.
    void describeCurrentPosition();
    // Main thread: runs store, which writes the current position's bands into the tree one value at
    // a time, without describing the half-written bands, then describes the current position.
    void storeBandsAndDescribe(const std::function<void()>& store);
    // Main thread: runs changes (a state load), during which changes of the tree are not described
    // one by one: whatever they changed is described once at the end, unless a new data model
    // (which describes itself) came after them. Nested calls describe at the outermost end.
    void describeOnceAfter(const std::function<void()>& changes);

    // At plug-in start, under the plug-in's configuration lock; may wait for the engine's builds.
    // A newly accepted configuration gets the current description even when it is unchanged.
    // Other failures are logged; a failed allocation (the engine's own blocks too) is thrown as
    // std::bad_alloc.
    void prepare(std::uint64_t inputMask, std::uint64_t outputMask, std::uint32_t maxBlockSize,
                 ThreadPool<audioprocessor::PositionProcessorChain*>& loader, RealtimeThreadPool& deleter,
                 double sampleRate);

    void valueTreePropertyChanged(ValueTree& node, const std::string& property) override;
    void valueTreeChildAdded(ValueTree& parent, ValueTree& child) override;
    // Follows a removed current entry to the one that takes its place, whose index may not change.
    void valueTreeChildRemoved(ValueTree& parent, ValueTree& child, std::int32_t index) override;
    void valueTreeRedirected(ValueTree& tree) override;

    bool notify(int what, void* data) override;

    void setEngineTap(EngineTap tap);

    // Scales the rows of one strip's wet matrix for the stored width: above the neutral 0.5 the
    // wide pair "WA"/"WB" is raised up to +9 dB; below it the wide pair falls to -140 dB and the
    // main microphones fade out ("C" only on the second strip, so a mono centre stays).
    void applyWidth(Matrix& matrix, bool secondChannel) const;

    // Sends the description of no position (dry path only, silent wet path), remembered like any
    // other, so that a later return to a position is sent even when it equals the one before.
    void describeNoPosition();

    // Width (0 to 1) and reverb time as last taken up, and the last description sent.
    float getWidth() const;
    // The width as the plain parameter value it was taken up from (0 to 2).
    float getWidthPlain() const;
    float getReverbTime() const;
    std::optional<PositionProcessorDTO> getLastSent() const;

  private:
    void prepareEngine(std::uint64_t inputMask, std::uint64_t outputMask, std::uint32_t maxBlockSize,
                       ThreadPool<audioprocessor::PositionProcessorChain*>& loader,
                       RealtimeThreadPool& deleter, double sampleRate);
    void refresh();
    void describeHeldChange();
    void collectChannels();
    void updateAudioProcessor();
    // The current position's description before width and reverb time apply; empty when nothing
    // is to be sent (no position, a strip not placed yet).
    std::optional<PositionProcessorDTO> describePosition() const;
    // Under sendMutex: the kept description with width and reverb time, sent when it is new.
    void sendComposed();
    void readParameters();
    void takeUpGestureEnd(std::uint32_t index);
    bool takeUpWidth();
    bool takeUpReverbTime();
    void sendGain();
    void sendDescription(const PositionProcessorDTO& dto);
    void handlePropertyChange(ValueTree& node, const std::string& property);

    ValueTree positionList;
    ValueTree currentPosition;
    std::vector<ValueTree> channelNodes;
    std::uint64_t inputMask = 3; // Left and Right, whatever the bus: positions hold stereo strips
    audioprocessor::ImpulseAudioProcessor* processor;
    float width = 0.0f;
    float reverbTime = static_cast<float>(kHallReverbTime);
    AudioPluginBase* plugin;
    std::uint32_t widthParameter;
    std::uint32_t reverbTimeParameter;
    std::optional<PositionProcessorDTO> lastSent;
    // The current position's description as the tree last gave it, before width and reverb time.
    std::optional<PositionProcessorDTO> positionDescription;
    bool storingBands = false; // main thread: band values land in the tree without a description
    int holdDepth = 0;         // main thread: inside describeOnceAfter
    bool changeHeld = false;   // main thread: a tree change there is not described yet
    mutable std::mutex sendMutex;
    std::function<bool()> isPresetCreation;
    EngineTap tap;
    std::shared_ptr<utils::DispatchMain> dispatcher;
    // Guards the main-thread jobs of gestures that ended elsewhere: they die with the view model.
    std::shared_ptr<char> lifetime;
};

} // namespace halvo::tarrow::audioviewmodel

/*
 * Links one plug-in's dry/wet and reverb-time parameters to every other instance through the
 * shared communicator. The editor's setters broadcast a begin/end flag, or a delta measured from
 * the value the gesture began at. onInterPluginNotification routes each incoming code to
 * receiveEditing or receiveDelta on the matching Link. A delta only means something after a begin,
 * because each receiver measures it from the start it captured then. Each Link counts the begins
 * its own editor has not ended, so the destructor can end them for the others.
 */
#include "reverb/InterPluginViewModel.h"

#include "common/utils/InterPluginCommunicator.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <cstdint>

namespace halvo::tarrow::view_model {

namespace {

// The begin/end flag travels in the pointer itself, not behind it.
void* editingFlag(bool editing) {
    // true becomes the pointer value 1 and false a null pointer, which is exactly what
    // receiveEditing tests.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(editing ? 1 : 0));
}

} // namespace

InterPluginViewModel::InterPluginViewModel(AudioPluginBase* plugin, std::uint32_t dryWetParameter,
                                           std::uint32_t reverbTimeParameter)
    : communicator(common::utils::InterPluginCommunicator::getInstance()),
      plugin(plugin), dryWet{dryWetParameter}, reverbTime{reverbTimeParameter} {
    communicator->addListener(this);
}

InterPluginViewModel::~InterPluginViewModel() {
    // Unlinked first: a broadcast of our own would reach our plug-in, which is half gone by now.
    communicator->removeListener(this);
    endOpenGestures(dryWet, kDryWetEditing);
    endOpenGestures(reverbTime, kReverbTimeEditing);
}

void InterPluginViewModel::setDryWetEditing(bool editing) {
    setEditing(dryWet, kDryWetEditing, editing);
}

void InterPluginViewModel::setDryWetValue(float value) {
    sendDelta(dryWet, kDryWetDelta, value);
}

void InterPluginViewModel::setReverbTailTimeEditing(bool editing) {
    setEditing(reverbTime, kReverbTimeEditing, editing);
}

void InterPluginViewModel::setReverbTailTimeValue(float value) {
    sendDelta(reverbTime, kReverbTimeDelta, value);
}

void InterPluginViewModel::onInterPluginNotification(std::uint32_t code, InterPluginViewModel*, void* data) {
    switch (code) {
    case kDryWetEditing:
        receiveEditing(dryWet, data);
        break;
    case kDryWetDelta:
        receiveDelta(dryWet, data);
        break;
    case kReverbTimeEditing:
        receiveEditing(reverbTime, data);
        break;
    case kReverbTimeDelta:
        receiveDelta(reverbTime, data);
        break;
    default:
        break;
    }
}

void InterPluginViewModel::setEditing(Link& link, std::uint32_t code, bool editing) {
    if (editing) {
        // The sender captures its start before broadcasting, so its next sendDelta has a
        // reference; its own copy of the begin captures it again in receiveEditing.
        link.start = plugin->getParameterValue(static_cast<int>(link.parameter));
        link.openGestures.fetch_add(1);
    } else {
        // An end without a begin is still sent, but leaves nothing to clean up.
        auto open = link.openGestures.load();
        // Decrements only while the count is above zero, so a surplus end cannot wrap the unsigned
        // counter; a failed weak exchange reloads open and tries again.
        while (open > 0 && !link.openGestures.compare_exchange_weak(open, open - 1)) {
        }
    }
    communicator->broadcast(code, this, editingFlag(editing));
}

void InterPluginViewModel::sendDelta(Link& link, std::uint32_t code, float value) {
    // Example: start 0.4 and value 0.55 send 0.15; an instance whose own start was 0.2 then moves
    // to 0.35.
    float delta = value - link.start.load();
    communicator->broadcast(code, this, &delta);
}

void InterPluginViewModel::receiveEditing(Link& link, void* data) {
    const bool editing = data != nullptr;
    // Each receiver takes its own current value as the reference for the deltas that follow.
    if (editing)
        link.start = plugin->getParameterValue(static_cast<int>(link.parameter));
    plugin->setParameterEditing(static_cast<int>(link.parameter), editing);
}

void InterPluginViewModel::receiveDelta(Link& link, void* data) {
    if (data == nullptr)
        return;
    // The parameter clamps to 0..1.
    plugin->setParameterValue(static_cast<int>(link.parameter),
                              link.start.load() + *static_cast<float*>(data));
}

void InterPluginViewModel::endOpenGestures(Link& link, std::uint32_t code) {
    // exchange clears the count in one step; with two unended begins, two end messages go out.
    for (auto open = link.openGestures.exchange(0); open > 0; --open)
        communicator->broadcast(code, this, editingFlag(false));
}

} // namespace halvo::tarrow::view_model

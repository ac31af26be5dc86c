#pragma once
// Keeps one Value and one plug-in parameter in step, in both directions. Construction writes the
// value to the parameter (the data model wins); afterwards a change of the value sets the
// parameter's plain value, and the parameter sets the value either at the end of each edit gesture
// (gesture mode, what the equaliser bands use) or at every change of the parameter.
//
// Threads: one attachment is used from one thread at a time. In gesture mode that is the main
// thread: a gesture that ends on another thread is stored by a job on the main thread's queue; an
// attachment in value mode is called on whatever thread changes the parameter. `updating` is a
// plain flag for that reason. notify never throws: the plug-in may call it on the audio thread,
// inside its own notification loop.

#include "toolkit_multiwindow/PluginObserver.h"
#include "value/Value.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

class AudioPluginBase;

namespace halvo {

namespace utils {
class DispatchMain;
}

template <typename T>
class ValueParameterAttachment final : public Value::Listener, public Toolkit::PluginObserver {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, std::int32_t>,
                  "attachments exist for bool, double and int32 values");

  public:
    // Shares the source of valueToShare (which is left unchanged), registers with the plug-in and
    // writes the value to the parameter. A value that does not hold T throws std::bad_variant_access
    // and leaves nothing registered.
    ValueParameterAttachment(AudioPluginBase* plugin, std::int32_t parameterIndex, const Value& valueToShare,
                             bool gestureMode);
    // Takes over the other's source and registrations; the other may only be destroyed afterwards.
    ValueParameterAttachment(ValueParameterAttachment&& other);
    ValueParameterAttachment(const ValueParameterAttachment&) = delete;
    ValueParameterAttachment& operator=(const ValueParameterAttachment&) = delete;
    ValueParameterAttachment& operator=(ValueParameterAttachment&&) = delete;
    ~ValueParameterAttachment() override;

    // Shares the source of valueToShare from now on (which is left unchanged) and writes the value
    // to the parameter, as construction does, but keeps the registrations: one made while another
    // thread notifies waits for the GUI thread's next notification, and a gesture that ends
    // meanwhile would reach nobody. A value that does not hold T throws std::bad_variant_access and
    // changes nothing.
    void referTo(const Value& valueToShare);

    // Value to parameter. A value that no longer holds T throws std::bad_variant_access to the code
    // that changed it.
    void valueChanged(Value& changed) override;
    // Parameter to value. A failure while storing the value is logged and answered with false.
    bool notify(int what, void* data) noexcept override;
    // Parameter to value now, as the end of a gesture does, but only where the two disagree: a
    // value that already gives the parameter its value (a double that rounds to the same float) is
    // kept as it is. The same failure answer as notify.
    bool storeParameterIfDifferent() noexcept;

    // The conversions between T and the parameter's plain value.
    static float toParameter(T modelValue) noexcept;
    static T fromParameter(float plainValue) noexcept;

  private:
    bool storeParameterValue() noexcept;
    bool storeOnMainThread() noexcept;
    void registerWithPlugin();
    // For the failure paths: never throws.
    void unregisterAfterFailure() noexcept;
    void unregister(Toolkit::PluginObserver* observer);

    Value value;
    // Where this attachment lives now (moves update it): the main-thread jobs' way back to it.
    std::shared_ptr<ValueParameterAttachment*> home;
    // Kept, so that the dispatcher of those jobs lives as long as the attachment (gesture mode).
    std::shared_ptr<utils::DispatchMain> dispatcher;
    bool updating = false;
    AudioPluginBase* plugin = nullptr; // not owned; null once the plug-in said PluginDestroyed
    bool gestureMode = true;
    std::int32_t parameterIndex = 0;
};

using BoolParameterAttachment = ValueParameterAttachment<bool>;
using DoubleParameterAttachment = ValueParameterAttachment<double>;
using IntParameterAttachment = ValueParameterAttachment<std::int32_t>;

extern template class ValueParameterAttachment<bool>;
extern template class ValueParameterAttachment<double>;
extern template class ValueParameterAttachment<std::int32_t>;

// Each constructs one attachment at the end of the list and returns it. The Value handed in (a
// copy or a property value made for the call) is only shared; a failed construction leaves the
// list as it was.
BoolParameterAttachment& emplaceBoolAttachment(std::vector<BoolParameterAttachment>& attachments,
                                               AudioPluginBase* plugin, std::int32_t parameterIndex,
                                               Value value, bool gestureMode);
DoubleParameterAttachment& emplaceDoubleAttachment(std::vector<DoubleParameterAttachment>& attachments,
                                                   AudioPluginBase* plugin, std::int32_t parameterIndex,
                                                   Value value, bool gestureMode);
IntParameterAttachment& emplaceIntAttachment(std::vector<IntParameterAttachment>& attachments,
                                             AudioPluginBase* plugin, std::int32_t parameterIndex,
                                             Value value, bool gestureMode);

} // namespace halvo

#include "value/ValueParameterAttachment.h"

#include "common/utils/DispatchMain.h"
#include "common/utils/ThreadUtilities.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "value/ValueVariant.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

namespace halvo {

namespace {

// Sets a flag for a scope and puts back what it was, also when the scope is left by an exception.
// Restoring (rather than clearing) keeps the outer write's guard up when a value-mode notification
// nests inside valueChanged.
class UpdatingScope {
  public:
    explicit UpdatingScope(bool& flagToSet) noexcept : flag(flagToSet), previous(flagToSet) { flag = true; }
    ~UpdatingScope() { flag = previous; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

  private:
    bool& flag;
    const bool previous;
};

void logStoreFailure(std::int32_t parameterIndex, const std::exception* error) noexcept {
    try {
        spdlog::error("Parameter attachment {} could not store the parameter value: {}", parameterIndex,
                      error != nullptr ? error->what() : "unknown exception");
    } catch (...) {
        // Nothing is left to tell it to.
    }
}

} // namespace

template <typename T> float ValueParameterAttachment<T>::toParameter(T modelValue) noexcept {
    if constexpr (std::is_same_v<T, bool>)
        return modelValue ? 1.0f : 0.0f;
    else
        return static_cast<float>(modelValue); // IEEE rounding to nearest
}

template <typename T> T ValueParameterAttachment<T>::fromParameter(float plainValue) noexcept {
    if constexpr (std::is_same_v<T, bool>) {
        return plainValue != 0.0f; // a NaN is not 0.0, so it reads as true
    } else if constexpr (std::is_same_v<T, double>) {
        return plainValue;
    } else {
        // The cast truncates toward zero but is undefined outside the int32 range: saturate there,
        // and let a NaN read as 0.
        constexpr float kTwoPow31 = 2147483648.0f;
        if (std::isnan(plainValue))
            return 0;
        if (plainValue >= kTwoPow31)
            return std::numeric_limits<std::int32_t>::max();
        if (plainValue < -kTwoPow31)
            return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(plainValue);
    }
}

template <typename T>
ValueParameterAttachment<T>::ValueParameterAttachment(AudioPluginBase* pluginToUse, std::int32_t index,
                                                      const Value& valueToShare, bool gestures)
    : value(valueToShare), home(std::make_shared<ValueParameterAttachment*>(this)),
      dispatcher(gestures ? utils::DispatchMain::getInstance() : nullptr), plugin(pluginToUse),
      gestureMode(gestures), parameterIndex(index) {
    value.addListener(this);
    // Throws for another alternative; the member Value then leaves its source's registry.
    const T initial = std::get<T>(value.getValue());
    if (plugin == nullptr)
        return;
    try {
        registerWithPlugin();
        plugin->setParameterMappedValue(parameterIndex, toParameter(initial));
    } catch (...) {
        unregisterAfterFailure();
        throw;
    }
}

template <typename T>
ValueParameterAttachment<T>::ValueParameterAttachment(ValueParameterAttachment&& other)
    : value(std::move(other.value)), home(std::move(other.home)), dispatcher(std::move(other.dispatcher)),
      plugin(other.plugin), gestureMode(other.gestureMode), parameterIndex(other.parameterIndex) {
    if (home)
        *home = this;
    value.addListener(this);
    if (plugin == nullptr)
        return;
    // The other keeps its plugin pointer; its own removals at destruction then find nothing.
    unregister(&other);
    try {
        registerWithPlugin();
    } catch (...) {
        unregisterAfterFailure();
        throw;
    }
}

template <typename T> ValueParameterAttachment<T>::~ValueParameterAttachment() {
    // A removal that fails would leave the plug-in calling freed memory; ending here (the destructor
    // is noexcept) is the lesser harm.
    if (plugin != nullptr)
        unregister(this);
}

template <typename T> void ValueParameterAttachment<T>::referTo(const Value& valueToShare) {
    static_cast<void>(std::get<T>(valueToShare.getValue()));
    value.referTo(valueToShare);
    // Also when the source was already this one: the data model wins, as at construction.
    valueChanged(value);
}

template <typename T> void ValueParameterAttachment<T>::valueChanged(Value&) {
    if (plugin == nullptr || updating)
        return;
    const UpdatingScope guard(updating);
    const T current = std::get<T>(value.getValue());
    plugin->setParameterMappedValue(parameterIndex, toParameter(current));
}

template <typename T> bool ValueParameterAttachment<T>::notify(int what, void* data) noexcept {
    if (plugin == nullptr)
        return false;
    if (what == Toolkit::PluginDestroyed) {
        plugin = nullptr;
        return true;
    }
    const int followedCode = gestureMode ? Toolkit::ParameterEditChanged : Toolkit::ParameterValueChanged;
    if (what != followedCode || data == nullptr || *static_cast<const std::int32_t*>(data) != parameterIndex)
        return false;
    // Only the end of a gesture goes on; its start and the moves in between leave the value alone.
    if (what == Toolkit::ParameterEditChanged && plugin->isParameterEditing(parameterIndex))
        return false;
    if (gestureMode && !utils::isMainThread())
        return storeOnMainThread();
    return storeParameterValue();
}

template <typename T> bool ValueParameterAttachment<T>::storeParameterIfDifferent() noexcept {
    if (plugin == nullptr)
        return false;
    try {
        const ValueVariant stored = value.getValue();
        const T* current = std::get_if<T>(&stored);
        if (current != nullptr && toParameter(*current) == plugin->getParameterMappedValue(parameterIndex))
            return true;
    } catch (...) {
        // Read failures are the store's to report.
    }
    return storeParameterValue();
}

template <typename T> bool ValueParameterAttachment<T>::storeParameterValue() noexcept {
    if (plugin == nullptr)
        return false;
    try {
        const UpdatingScope guard(updating);
        value.setValue(fromParameter(plugin->getParameterMappedValue(parameterIndex)));
        return true;
    } catch (const std::exception& error) {
        // Typically a listener of a tree property that holds another kind than it expects.
        logStoreFailure(parameterIndex, &error);
    } catch (...) {
        logStoreFailure(parameterIndex, nullptr);
    }
    return false;
}

template <typename T> bool ValueParameterAttachment<T>::storeOnMainThread() noexcept {
    // The value's tree belongs to the main thread, and its listeners build the engine's chains: a
    // gesture that ends elsewhere is stored there. The job finds the attachment wherever a move put
    // it, and nothing once it is gone; a gesture begun again by then ends with a store of its own.
    try {
        const std::weak_ptr<ValueParameterAttachment*> target = home;
        if (!dispatcher)
            return false;
        dispatcher->dispatchOnMain(
            [target] {
                const auto found = target.lock();
                ValueParameterAttachment* attachment = found ? *found : nullptr;
                if (attachment != nullptr && attachment->plugin != nullptr &&
                    !attachment->plugin->isParameterEditing(attachment->parameterIndex))
                    attachment->storeParameterValue();
            },
            true);
        return true;
    } catch (const std::exception& error) {
        logStoreFailure(parameterIndex, &error);
    } catch (...) {
        logStoreFailure(parameterIndex, nullptr);
    }
    return false;
}

template <typename T> void ValueParameterAttachment<T>::registerWithPlugin() {
    plugin->addObserver(this, gestureMode ? Toolkit::ParameterEditChanged : Toolkit::ParameterValueChanged);
    plugin->addObserver(this, Toolkit::PluginDestroyed);
}

template <typename T> void ValueParameterAttachment<T>::unregister(Toolkit::PluginObserver* observer) {
    // All three codes whatever the mode, so that no registration can outlive the observer.
    plugin->removeObserver(observer, Toolkit::ParameterEditChanged);
    plugin->removeObserver(observer, Toolkit::ParameterValueChanged);
    plugin->removeObserver(observer, Toolkit::PluginDestroyed);
}

template <typename T> void ValueParameterAttachment<T>::unregisterAfterFailure() noexcept {
    // The exception on its way out says what went wrong; a second failure here would leave a
    // dangling observer, so it ends the process (this function is noexcept).
    unregister(this);
}

template class ValueParameterAttachment<bool>;
template class ValueParameterAttachment<double>;
template class ValueParameterAttachment<std::int32_t>;

namespace {

template <typename Attachment>
Attachment& emplaceAttachment(std::vector<Attachment>& attachments, AudioPluginBase* plugin,
                              std::int32_t parameterIndex, Value value, bool gestureMode) {
    return attachments.emplace_back(plugin, parameterIndex, value, gestureMode);
}

} // namespace

BoolParameterAttachment& emplaceBoolAttachment(std::vector<BoolParameterAttachment>& attachments,
                                               AudioPluginBase* plugin, std::int32_t parameterIndex,
                                               Value value, bool gestureMode) {
    return emplaceAttachment(attachments, plugin, parameterIndex, std::move(value), gestureMode);
}

DoubleParameterAttachment& emplaceDoubleAttachment(std::vector<DoubleParameterAttachment>& attachments,
                                                   AudioPluginBase* plugin, std::int32_t parameterIndex,
                                                   Value value, bool gestureMode) {
    return emplaceAttachment(attachments, plugin, parameterIndex, std::move(value), gestureMode);
}

IntParameterAttachment& emplaceIntAttachment(std::vector<IntParameterAttachment>& attachments,
                                             AudioPluginBase* plugin, std::int32_t parameterIndex,
                                             Value value, bool gestureMode) {
    return emplaceAttachment(attachments, plugin, parameterIndex, std::move(value), gestureMode);
}

} // namespace halvo

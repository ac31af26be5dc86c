#include "value/Value.h"

#include "value/SimpleValueSource.h"
#include "value/ValueSource.h"

#include <utility>

namespace halvo {

Value::Value() : source(std::make_shared<SimpleValueSource>()) {}

Value::Value(std::shared_ptr<ValueSource> sourceToShare) noexcept : source(std::move(sourceToShare)) {}

Value::Value(const Value& other) noexcept : source(other.source) {}

Value::Value(Value&& other) noexcept {
    other.unregisterFromSource();
    source = std::move(other.source);
    std::lock_guard lock(other.mutex);
    other.listeners.clear();
}

Value::~Value() {
    unregisterFromSource();
}

ValueVariant Value::getValue() const {
    return source ? source->getValue() : ValueVariant();
}

void Value::setValue(const ValueVariant& newValue) {
    // Held locally: a listener may destroy this Value while the source broadcasts.
    if (const auto target = source)
        target->setValue(newValue);
}

void Value::referTo(const Value& other) {
    if (!other.source || other.source == source)
        return;
    auto newSource = other.source;
    {
        std::lock_guard lock(mutex);
        if (!listeners.empty()) {
            if (source)
                source->registry.erase(this);
            newSource->registry.insert(this);
        }
    }
    source = std::move(newSource);
    callListeners();
}

void Value::addListener(Listener* listener) {
    if (listener == nullptr)
        return;
    std::lock_guard lock(mutex);
    if (listeners.empty() && source)
        source->registry.insert(this);
    listeners.insert(listener);
}

void Value::callListeners() {
    std::set<Listener*> snapshot;
    {
        std::lock_guard lock(mutex);
        snapshot = listeners;
    }
    if (snapshot.empty() || !source)
        return;
    // Held apart from the temporary, which a listener may re-point.
    const std::shared_ptr<ValueSource> broadcaster = source;
    Value temporary(broadcaster);
    for (Listener* listener : snapshot) {
        // A listener may destroy or re-point this Value; then the rest of this broadcast is not
        // ours to make.
        if (!isStillListening(*broadcaster, this, listener))
            continue;
        listener->valueChanged(temporary);
    }
}

bool Value::isStillListening(const ValueSource& broadcaster, const Value* value, Listener* listener) {
    // Asked of the source first: only a Value that is still registered may be touched.
    if (!broadcaster.registry.contains(const_cast<Value*>(value)))
        return false;
    std::lock_guard lock(value->mutex);
    return value->listeners.contains(listener);
}

void Value::unregisterFromSource() noexcept {
    std::lock_guard lock(mutex);
    if (!listeners.empty() && source)
        source->registry.erase(this);
}

} // namespace halvo

#pragma once
// An observable handle to a value that lives in a shared source. Several Values may share one
// source; a change of the source calls the listeners of every Value that shares it.
//
// Used from one thread at a time (the GUI thread); the mutex only keeps a Value's own listener
// set consistent.

#include "value/ValueVariant.h"

#include <memory>
#include <mutex>
#include <set>

namespace halvo {

class Value {
  public:
    class ValueSource; // defined in value/ValueSource.h

    class Listener {
      public:
        virtual ~Listener() = default;
        // `value` is a temporary that shares the changed source; it has no listeners.
        virtual void valueChanged(Value& value) = 0;
    };

    // A new SimpleValueSource holding the empty value.
    Value();
    explicit Value(std::shared_ptr<ValueSource> source) noexcept;
    // Shares the other's source; listeners are never copied.
    Value(const Value& other) noexcept;
    // Takes the other's source; the other leaves the source's registry and keeps nothing. The
    // listeners are not carried over: a listener is usually the object that owns the Value and
    // re-adds itself when it is moved.
    Value(Value&& other) noexcept;
    // Re-pointing a Value is referTo(); silent assignment would bypass the listeners.
    Value& operator=(const Value&) = delete;
    Value& operator=(Value&&) = delete;
    ~Value();

    ValueVariant getValue() const;
    void setValue(const ValueVariant& newValue);

    // Shares the other's source from now on and calls this Value's listeners (unless the source
    // is already the same).
    void referTo(const Value& other);

    // A null listener is ignored; a listener already present stays once.
    void addListener(Listener* listener);

    void callListeners();

  private:
    void unregisterFromSource() noexcept;
    static bool isStillListening(const ValueSource& broadcaster, const Value* value, Listener* listener);

    std::shared_ptr<ValueSource> source;
    std::set<Listener*> listeners;
    mutable std::mutex mutex;
};

} // namespace halvo

#pragma once

// What a bound script instance carries as its user pointer: the C++ object, the type tag of the
// class it was pushed as, and how it ends. Owned objects are freed by the instance's release hook,
// referenced ones never, shared ones drop one count.

#include "script/SquirrelApi.h"

#include <memory>

namespace Sqrat {

class InstanceHolder {
  public:
    InstanceHolder(void* object, const void* tag) noexcept : object_(object), tag_(tag) {}
    virtual ~InstanceHolder() = default;
    InstanceHolder(const InstanceHolder&) = delete;
    InstanceHolder& operator=(const InstanceHolder&) = delete;

    void* object() const noexcept { return object_; }
    const void* tag() const noexcept { return tag_; }

    // The holder of a script clone: owned objects are copied (throws when the class cannot be
    // copied), referenced and shared ones are shared.
    virtual std::unique_ptr<InstanceHolder> clone() const = 0;
    // What keeps a shared object alive; empty for owned and referenced objects.
    virtual std::shared_ptr<void> owner() const { return {}; }

    // Hands `holder` to the instance at `idx` with the release hook, freeing the holder it had.
    static void attach(HSQUIRRELVM v, SQInteger idx, std::unique_ptr<InstanceHolder> holder);
    // Pushes a new instance of the script class bound for the holder's tag in this engine.
    static void push(HSQUIRRELVM v, std::unique_ptr<InstanceHolder> holder);
    // The holder of the instance at `idx` when its class is `tag` or derives from it, else null.
    static InstanceHolder* find(HSQUIRRELVM v, SQInteger idx, const void* tag);
    // The instance's object converted to the class `tag`, else null.
    static void* objectAs(HSQUIRRELVM v, SQInteger idx, const void* tag);

  private:
    static SQInteger release(SQUserPointer p, SQInteger size);

    void* object_;
    const void* tag_;
};

} // namespace Sqrat

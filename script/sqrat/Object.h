#pragma once

// A strong handle on one engine value (a table, class or closure), counted through the engine's
// sq_addref/sq_release. Every handle must be gone before its engine is closed.

#include "script/SquirrelApi.h"

namespace Sqrat {

class Object {
  public:
    Object() noexcept;
    // Takes a new reference on `o`.
    Object(HSQUIRRELVM v, HSQOBJECT o);
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    virtual ~Object();

    HSQUIRRELVM GetVM() const noexcept { return vm_; }
    const HSQOBJECT& GetObject() const noexcept { return object_; }
    SQObjectType GetType() const noexcept { return object_._type; }
    bool IsNull() const noexcept { return object_._type == OT_NULL; }
    // Drops the reference early; the handle is null afterwards.
    void Release() noexcept;

  protected:
    // Takes the value on top of the stack (and pops it).
    void takeTop(HSQUIRRELVM v);

  private:
    HSQUIRRELVM vm_ = nullptr;
    HSQOBJECT object_;
};

} // namespace Sqrat

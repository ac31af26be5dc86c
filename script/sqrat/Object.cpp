#include "script/sqrat/Object.h"

#include <utility>

namespace Sqrat {

Object::Object() noexcept {
    sq_resetobject(&object_);
}

Object::Object(HSQUIRRELVM v, HSQOBJECT o) : vm_(v), object_(o) {
    if (vm_ != nullptr)
        sq_addref(vm_, &object_);
}

Object::Object(const Object& other) : Object(other.vm_, other.object_) {}

Object::Object(Object&& other) noexcept : vm_(other.vm_), object_(other.object_) {
    other.vm_ = nullptr;
    sq_resetobject(&other.object_);
}

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        Object copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Object& Object::operator=(Object&& other) noexcept {
    if (this != &other) {
        Release();
        vm_ = other.vm_;
        object_ = other.object_;
        other.vm_ = nullptr;
        sq_resetobject(&other.object_);
    }
    return *this;
}

Object::~Object() {
    Release();
}

void Object::Release() noexcept {
    if (vm_ != nullptr)
        sq_release(vm_, &object_);
    vm_ = nullptr;
    sq_resetobject(&object_);
}

void Object::takeTop(HSQUIRRELVM v) {
    HSQOBJECT o;
    sq_getstackobj(v, -1, &o);
    Object taken(v, o);
    sq_poptop(v);
    *this = std::move(taken);
}

} // namespace Sqrat

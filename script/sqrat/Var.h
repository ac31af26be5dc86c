#pragma once

// Conversions between script values and C++ values, one specialisation per C++ type:
//   Var<T>(v, idx)       reads the argument at `idx` (throws Exception when it does not convert);
//   .get()               the value to pass on (a reference into the Var where that avoids a copy);
//   Var<T>::push(v, x)   pushes a result.
// Reading follows the dialect's argument rules: an integer takes an integer, a float (truncated
// toward zero) or a bool; a float takes a float or an integer; a bool takes any value by its truth;
// a string takes any value through the engine's text conversion. A class type with no
// specialisation is a bound class: read as a reference to the instance's object (a pointer also
// takes null), pushed by value as an owned copy and by pointer as a reference. A host adds its own
// conversions (a 64-bit integer as a two-integer array, say) by specialising Var.

#include "script/SquirrelApi.h"
#include "script/sqrat/ArgumentError.h"
#include "script/sqrat/ClassRegistry.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/InstanceHolder.h"
#include "script/sqrat/OwnedHolder.h"
#include "script/sqrat/ReferenceHolder.h"
#include "script/sqrat/SharedHolder.h"
#include "script/sqrat/SharedPtrTraits.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Sqrat {

// A pointer type the layer holds through SharedPtrTraits.
template <class P>
concept CountedPointer = requires {
    typename SharedPtrTraits<P>::element_type;
};

// The names a bound class's argument error uses.
template <class C> std::string expectedClassName(HSQUIRRELVM v) {
    std::string name = ClassRegistry::name(v, ClassType<std::remove_cv_t<C>>::tag());
    return name.empty() ? std::string("instance") : name;
}

// Bound classes by value or reference.
template <class T> struct Var {
    static_assert(std::is_class_v<T>, "no script conversion for this type: specialise Sqrat::Var");
    using Class = std::remove_cv_t<T>;
    static constexpr bool kBoundClass = true;

    Var(HSQUIRRELVM v, SQInteger idx)
        : object(static_cast<Class*>(InstanceHolder::objectAs(v, idx, ClassType<Class>::tag()))) {
        if (object == nullptr)
            ArgumentError::raise(v, idx, expectedClassName<Class>(v));
    }
    Class& get() const noexcept { return *object; }

    static void push(HSQUIRRELVM v, const Class& value) {
        InstanceHolder::push(v, std::make_unique<OwnedHolder<Class>>(std::make_unique<Class>(value)));
    }
    static void push(HSQUIRRELVM v, Class&& value) {
        InstanceHolder::push(v,
                             std::make_unique<OwnedHolder<Class>>(std::make_unique<Class>(std::move(value))));
    }

    Class* object;
};

// Bound classes by pointer: null reads as and pushes from a null pointer; a pushed object is referred
// to, never freed by the script.
template <class T> struct Var<T*> {
    using Class = std::remove_cv_t<T>;

    Var(HSQUIRRELVM v, SQInteger idx) {
        if (sq_gettype(v, idx) == OT_NULL)
            return;
        object = static_cast<Class*>(InstanceHolder::objectAs(v, idx, ClassType<Class>::tag()));
        if (object == nullptr)
            ArgumentError::raise(v, idx, expectedClassName<Class>(v));
    }
    Class* get() const noexcept { return object; }

    static void push(HSQUIRRELVM v, T* value) {
        if (value == nullptr)
            sq_pushnull(v);
        else
            InstanceHolder::push(v, std::make_unique<ReferenceHolder<Class>>(const_cast<Class*>(value)));
    }

    Class* object = nullptr;
};

// Objects held through a counted pointer.
template <CountedPointer P> struct Var<P> {
    using Traits = SharedPtrTraits<P>;
    using Class = std::remove_cv_t<typename Traits::element_type>;

    Var(HSQUIRRELVM v, SQInteger idx) {
        if (sq_gettype(v, idx) == OT_NULL)
            return;
        const void* tag = ClassType<Class>::tag();
        InstanceHolder* holder = InstanceHolder::find(v, idx, tag);
        void* object = InstanceHolder::objectAs(v, idx, tag);
        if (holder != nullptr && object != nullptr)
            value = Traits::fromObject(static_cast<Class*>(object), holder->owner());
        if (Traits::get(value) == nullptr)
            ArgumentError::raise(v, idx, "shared " + expectedClassName<Class>(v));
    }
    P& get() noexcept { return value; }

    static void push(HSQUIRRELVM v, const P& pointer) {
        if (Traits::get(pointer) == nullptr)
            sq_pushnull(v);
        else
            InstanceHolder::push(v, std::make_unique<SharedHolder<P>>(pointer));
    }

    P value{};
};

// Integers up to 32 bits and enumerations: an integer, a float truncated toward zero, or a bool.
template <class T>
requires((std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= sizeof(SQInteger)) ||
         std::is_enum_v<T>) struct Var<T> {
    Var(HSQUIRRELVM v, SQInteger idx) {
        SQInteger n = 0;
        SQBool b = SQFalse;
        if (SQ_SUCCEEDED(sq_getinteger(v, idx, &n)))
            value = static_cast<T>(n);
        else if (SQ_SUCCEEDED(sq_getbool(v, idx, &b)))
            value = static_cast<T>(b != SQFalse ? 1 : 0);
        else
            ArgumentError::raise(v, idx, "integer|float|bool");
    }
    T get() const noexcept { return value; }
    static void push(HSQUIRRELVM v, T n) { sq_pushinteger(v, static_cast<SQInteger>(n)); }

    T value{};
};

// Floats: a float or an integer.
template <class T>
requires std::is_floating_point_v<T>
struct Var<T> {
    Var(HSQUIRRELVM v, SQInteger idx) {
        SQFloat f = 0;
        if (SQ_FAILED(sq_getfloat(v, idx, &f)))
            ArgumentError::raise(v, idx, "float|integer");
        value = static_cast<T>(f);
    }
    T get() const noexcept { return value; }
    static void push(HSQUIRRELVM v, T f) { sq_pushfloat(v, static_cast<SQFloat>(f)); }

    T value{};
};

// Bools: any value by its truth.
template <> struct Var<bool> {
    Var(HSQUIRRELVM v, SQInteger idx) {
        SQBool b = SQFalse;
        sq_tobool(v, idx, &b);
        value = b != SQFalse;
    }
    bool get() const noexcept { return value; }
    static void push(HSQUIRRELVM v, bool b) { sq_pushbool(v, b ? SQTrue : SQFalse); }

    bool value = false;
};

// Strings: any value through the engine's text conversion.
template <> struct Var<std::string> {
    Var(HSQUIRRELVM v, SQInteger idx) : value(text(v, idx)) {}
    std::string& get() noexcept { return value; }
    static void push(HSQUIRRELVM v, const std::string& s) {
        sq_pushstring(v, s.data(), static_cast<SQInteger>(s.size()));
    }

    // The engine's text form of the value at `idx`.
    static std::string text(HSQUIRRELVM v, SQInteger idx) {
        sq_tostring(v, idx);
        const SQChar* s = nullptr;
        std::string out;
        if (SQ_SUCCEEDED(sq_getstring(v, -1, &s)) && s != nullptr)
            out.assign(s, static_cast<size_t>(sq_getsize(v, -1)));
        sq_poptop(v);
        return out;
    }

    std::string value;
};

// C strings: read as a copy that lives as long as the Var (the call), pushed as a copy; a null
// pointer pushes null.
template <> struct Var<const char*> {
    Var(HSQUIRRELVM v, SQInteger idx) : value(Var<std::string>::text(v, idx)) {}
    const char* get() const noexcept { return value.c_str(); }
    static void push(HSQUIRRELVM v, const char* s) {
        if (s == nullptr)
            sq_pushnull(v);
        else
            sq_pushstring(v, s, -1);
    }

    std::string value;
};

template <> struct Var<char*> : Var<const char*> { using Var<const char*>::Var; };

// User pointers: a user pointer value, or null.
template <> struct Var<void*> {
    Var(HSQUIRRELVM v, SQInteger idx) {
        if (sq_gettype(v, idx) == OT_NULL)
            return;
        if (SQ_FAILED(sq_getuserpointer(v, idx, &value)))
            ArgumentError::raise(v, idx, "userpointer");
    }
    void* get() const noexcept { return value; }
    static void push(HSQUIRRELVM v, const void* p) { sq_pushuserpointer(v, const_cast<void*>(p)); }

    void* value = nullptr;
};

template <> struct Var<const void*> : Var<void*> { using Var<void*>::Var; };

// String arrays: an array whose items each go through the text conversion; pushed as a new array.
template <> struct Var<std::vector<std::string>> {
    Var(HSQUIRRELVM v, SQInteger idx) {
        if (sq_gettype(v, idx) != OT_ARRAY)
            ArgumentError::raise(v, idx, "array");
        const SQInteger size = sq_getsize(v, idx);
        const SQInteger array = idx < 0 ? sq_gettop(v) + idx + 1 : idx;
        value.reserve(static_cast<size_t>(size));
        for (SQInteger i = 0; i < size; ++i) {
            sq_pushinteger(v, i);
            if (SQ_FAILED(sq_rawget(v, array)))
                sq_pushnull(v);
            value.push_back(Var<std::string>::text(v, -1));
            sq_poptop(v);
        }
    }
    std::vector<std::string>& get() noexcept { return value; }
    static void push(HSQUIRRELVM v, const std::vector<std::string>& items) {
        sq_newarray(v, 0);
        for (const std::string& item : items) {
            Var<std::string>::push(v, item);
            sq_arrayappend(v, -2);
        }
    }

    std::vector<std::string> value;
};

// Any script value as the engine's handle, valid while the value stays on the stack (the call).
template <> struct Var<HSQOBJECT> {
    Var(HSQUIRRELVM v, SQInteger idx) { sq_getstackobj(v, idx, &value); }
    HSQOBJECT& get() noexcept { return value; }
    static void push(HSQUIRRELVM v, const HSQOBJECT& o) { sq_pushobject(v, o); }

    HSQOBJECT value{};
};

// A bound class, as opposed to a value with a conversion of its own.
template <class T>
concept BoundClass = requires {
    Var<T>::kBoundClass;
};

// Pushes a value; a null C string or pointer pushes null.
template <class T> void PushVar(HSQUIRRELVM v, T&& value) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_array_v<std::remove_reference_t<T>>)
        Var<const char*>::push(v, value);
    else
        Var<D>::push(v, std::forward<T>(value));
}

// Pushes a native's result of declared type R: a bound class returned by reference is referred to,
// by value copied into an owned instance.
template <class R> void PushResult(HSQUIRRELVM v, R&& value) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_lvalue_reference_v<R> && BoundClass<D>)
        Var<D*>::push(v, &value);
    else
        Var<D>::push(v, std::forward<R>(value));
}

} // namespace Sqrat

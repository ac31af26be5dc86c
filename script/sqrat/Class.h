#pragma once

// Binds C++ class C as a script class of one engine. Instances reach scripts four ways: constructed
// by a script (owned, freed by the release hook), returned by value (an owned copy), returned or
// placed by pointer or reference (referred to, never freed) and through a counted pointer (shared).
// A member called with anything but an instance of C (or of a class derived from it) as `this`
// raises "This function isn't static". The script class lives in the engine's registry, so binding
// C again in the same engine adds to the same class; members must be bound before the first
// instance exists (the engine locks a class then).
//
//   Sqrat::Class<Rect> rect(v, "Rect");
//   rect.Ctor<int, int, int, int>().Var("left", &Rect::left).Func("width", &Rect::width);
//   Sqrat::RootTable(v).Bind("Rect", rect);

#include "script/SquirrelApi.h"
#include "script/sqrat/CastLink.h"
#include "script/sqrat/ClassRegistry.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/DefaultAllocator.h"
#include "script/sqrat/Exception.h"
#include "script/sqrat/NativeCall.h"
#include "script/sqrat/Object.h"
#include "script/sqrat/Var.h"

#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Sqrat {

template <class C, class A = DefaultAllocator<C>> class Class : public Object {
  public:
    explicit Class(HSQUIRRELVM v, const std::string& className = std::string()) {
        create(v, className, nullptr, nullptr);
    }

    // A script constructor taking P (one form per argument count).
    template <class... P> Class& Ctor() {
        return overloadSlot("constructor", sizeof...(P),
                            [](HSQUIRRELVM v) { NativeCall::pushConstructor<C, P...>(v); });
    }

    // A member: a member function of C (or of a base of C), or a callable taking C* or C& first.
    template <class F> Class& Func(const SQChar* name, F method) {
        return slot(name, false, [&](HSQUIRRELVM v) { NativeCall::pushMember<C>(v, std::move(method)); });
    }
    template <class F> Class& GlobalFunc(const SQChar* name, F function) {
        return Func(name, std::move(function));
    }

    // A function of the class that needs no instance.
    template <class F> Class& StaticFunc(const SQChar* name, F function) {
        return slot(name, false, [&](HSQUIRRELVM v) { NativeCall::pushStatic(v, std::move(function)); });
    }

    // One form of an overloaded member, chosen by the script's argument count.
    template <class F> Class& Overload(const SQChar* name, F method) {
        return overloadSlot(name, NativeCall::scriptArity<F>(),
                            [&](HSQUIRRELVM v) { NativeCall::pushMember<C>(v, std::move(method)); });
    }
    template <class F> Class& GlobalOverload(const SQChar* name, F function) {
        return Overload(name, std::move(function));
    }
    template <class F> Class& StaticOverload(const SQChar* name, F function) {
        return overloadSlot(name, FunctionTraits<F>::kArity,
                            [&](HSQUIRRELVM v) { NativeCall::pushStatic(v, std::move(function)); });
    }

    // A native written against the engine's API.
    Class& SquirrelFunc(const SQChar* name, SQFUNCTION f, SQInteger paramsCheck = 0,
                        const SQChar* typeMask = nullptr) {
        return slot(name, false, [&](HSQUIRRELVM v) {
            sq_newclosure(v, f, 0);
            if (paramsCheck != 0 || typeMask != nullptr)
                sq_setparamscheck(v, paramsCheck, typeMask);
        });
    }

    // A static member (a constant of the class, read through the class or an instance).
    template <class V> Class& SetStaticValue(const SQChar* name, V&& value) {
        return slot(name, true, [&](HSQUIRRELVM v) { PushVar(v, std::forward<V>(value)); });
    }
    // A script field with this initial value in every new instance.
    template <class V> Class& SetValue(const SQChar* name, V&& value) {
        return slot(name, false, [&](HSQUIRRELVM v) { PushVar(v, std::forward<V>(value)); });
    }

    // A field of C, read and written through the field's conversion (a bound class by copy).
    template <class V, class O>
    requires(!std::is_function_v<V>) Class& Var(const SQChar* name, V O::*field) {
        addProperty(name, true, [field](const C& object) -> V { return object.*field; });
        if constexpr (!std::is_const_v<V>)
            addProperty(name, false, [field](C& object, const V& value) { object.*field = value; });
        return *this;
    }

    // A property through a getter and a setter: member functions, or callables taking C* or C& first.
    // Custom conversions come with the value types' Var specialisations.
    template <class G, class S> Class& Prop(const SQChar* name, G getter, S setter) {
        addProperty(name, true, std::move(getter));
        addProperty(name, false, std::move(setter));
        return *this;
    }
    template <class G> Class& Prop(const SQChar* name, G getter) {
        addProperty(name, true, std::move(getter));
        return *this;
    }

  protected:
    Class(HSQUIRRELVM v, const std::string& className, const void* baseTag, const CastLink* link) {
        create(v, className, baseTag, link);
    }

  private:
    void create(HSQUIRRELVM v, const std::string& className, const void* baseTag, const CastLink* link) {
        const void* tag = ClassType<C>::tag();
        const SQInteger top = sq_gettop(v);
        if (!ClassRegistry::pushClass(v, tag)) {
            if (baseTag != nullptr) {
                if (!ClassRegistry::pushClass(v, baseTag))
                    throw Exception("The base class is not bound in this engine");
                sq_newclass(v, SQTrue);
            } else {
                sq_newclass(v, SQFalse);
            }
            sq_settypetag(v, -1, const_cast<void*>(tag));
            try {
                ClassRegistry::add(v, tag, -1, baseTag, link,
                                   className.empty() ? typeid(C).name() : className);
            } catch (...) {
                sq_settop(v, top);
                throw;
            }
            const SQInteger cls = sq_gettop(v);
            for (auto [name, table] : {std::pair{"_get", true}, std::pair{"_set", false}}) {
                sq_pushstring(v, name, -1);
                if (table)
                    ClassRegistry::pushGetters(v, tag);
                else
                    ClassRegistry::pushSetters(v, tag);
                sq_newclosure(v, table ? &NativeCall::getProperty : &NativeCall::setProperty, 1);
                // As the engine calls them: (this, key) and (this, key, value).
                sq_setparamscheck(v, table ? 2 : 3, nullptr);
                sq_newslot(v, cls, SQFalse);
            }
            sq_pushstring(v, "_cloned", -1);
            sq_pushuserpointer(v, const_cast<void*>(tag));
            sq_newclosure(v, &NativeCall::cloneInstance, 1);
            sq_setparamscheck(v, 2, nullptr);
            sq_newslot(v, cls, SQFalse);
            // Always a dispatcher of this class's own, so a derived class never adds to its base's.
            NativeCall::pushOverloadTable(v, cls, "constructor");
            if constexpr (A::kScriptConstructible) {
                sq_pushinteger(v, 0);
                NativeCall::pushConstructor<C>(v);
                sq_rawset(v, -3);
            }
            sq_settop(v, cls);
        }
        takeTop(v);
        sq_settop(v, top);
    }

    template <class Push> Class& slot(const SQChar* name, bool isStatic, Push&& push) {
        HSQUIRRELVM v = GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushobject(v, GetObject());
        sq_pushstring(v, name, -1);
        try {
            push(v);
        } catch (...) {
            sq_settop(v, top);
            throw;
        }
        const SQRESULT added = sq_newslot(v, -3, isStatic ? SQTrue : SQFalse);
        sq_settop(v, top);
        if (SQ_FAILED(added))
            throw Exception(std::string("Cannot bind '") + name + "': the class already has instances");
        return *this;
    }

    template <class Push> Class& overloadSlot(const SQChar* name, std::size_t arity, Push&& push) {
        HSQUIRRELVM v = GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushobject(v, GetObject());
        try {
            NativeCall::pushOverloadTable(v, -1, name);
            sq_pushinteger(v, static_cast<SQInteger>(arity));
            push(v);
        } catch (...) {
            sq_settop(v, top);
            throw;
        }
        sq_rawset(v, -3);
        sq_settop(v, top);
        return *this;
    }

    template <class F> void addProperty(const SQChar* name, bool getter, F accessor) {
        HSQUIRRELVM v = GetVM();
        const SQInteger top = sq_gettop(v);
        if (getter)
            ClassRegistry::pushGetters(v, ClassType<C>::tag());
        else
            ClassRegistry::pushSetters(v, ClassType<C>::tag());
        sq_pushstring(v, name, -1);
        NativeCall::pushMember<C>(v, std::move(accessor));
        sq_rawset(v, -3);
        sq_settop(v, top);
    }
};

} // namespace Sqrat

#pragma once

// A script function looked up by the host and called with C++ arguments: Evaluate<R> converts the
// result with Var<R>, Execute discards it. A script error raises Exception with the engine's error
// text (the engine's error handler has already reported it when raising is on).
//
//   Sqrat::Function init(Sqrat::RootTable(v), "init");
//   if (!init.IsNull()) init.Execute();
//   float scale = Sqrat::Function(Sqrat::RootTable(v), "setScaleFactor").Evaluate<float>(2.0f);

#include "script/SquirrelApi.h"
#include "script/sqrat/Exception.h"
#include "script/sqrat/Object.h"
#include "script/sqrat/Var.h"

#include <type_traits>

namespace Sqrat {

class Function {
  public:
    Function() = default;
    // Slot `name` of `environment`, which becomes the call's `this`; null when the slot is missing or
    // holds no function.
    Function(const Object& environment, const SQChar* name);
    Function(const Object& environment, const Object& function)
        : environment_(environment), function_(function) {}

    bool IsNull() const noexcept { return function_.IsNull(); }
    // Whether a failing call goes through the engine's error handler first (on by default).
    void SetRaiseError(bool raise) noexcept { raiseError_ = raise; }

    template <class R, class... A> R Evaluate(A&&... args) const {
        // The value is gone from the stack once the call returns: results come back as copies.
        static_assert(!std::is_reference_v<R> && !std::is_pointer_v<R>, "take the result by value");
        HSQUIRRELVM v = function_.GetVM();
        StackRestore restore(v);
        call(true, std::forward<A>(args)...);
        if constexpr (!std::is_void_v<R>)
            return Var<std::remove_cvref_t<R>>(v, -1).get();
    }

    template <class... A> void Execute(A&&... args) const {
        StackRestore restore(function_.GetVM());
        call(false, std::forward<A>(args)...);
    }
    template <class... A> void operator()(A&&... args) const { Execute(std::forward<A>(args)...); }

  private:
    class StackRestore {
      public:
        explicit StackRestore(HSQUIRRELVM v) : vm_(v), top_(v != nullptr ? sq_gettop(v) : 0) {}
        ~StackRestore() {
            if (vm_ != nullptr)
                sq_settop(vm_, top_);
        }
        StackRestore(const StackRestore&) = delete;
        StackRestore& operator=(const StackRestore&) = delete;

      private:
        HSQUIRRELVM vm_;
        SQInteger top_;
    };

    template <class... A> void call(bool wantResult, A&&... args) const {
        if (IsNull())
            throw Exception("The function is null");
        HSQUIRRELVM v = function_.GetVM();
        sq_pushobject(v, function_.GetObject());
        sq_pushobject(v, environment_.GetObject());
        (PushVar(v, std::forward<A>(args)), ...);
        if (SQ_FAILED(sq_call(v, static_cast<SQInteger>(sizeof...(A)) + 1, wantResult ? SQTrue : SQFalse,
                              raiseError_ ? SQTrue : SQFalse)))
            throwLastError(v);
    }

    [[noreturn]] static void throwLastError(HSQUIRRELVM v);

    Object environment_;
    Object function_;
    bool raiseError_ = true;
};

} // namespace Sqrat

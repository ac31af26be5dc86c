#pragma once

// Binds the members of a script class in the order of its wrapper table, so that a method and its
// root wrapper (ToolkitScriptApi::wrapperScript over the same table) cannot drift apart: a name or
// argument count that differs from the table, or a table entry left unbound, is a programming
// error and throws std::logic_error while the class is bound.

#include "script/sqrat/Class.h"
#include "script/sqrat/NativeCall.h"
#include "toolkit_multiwindow/scripthost/ToolkitScriptApi.h"

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Toolkit {

template <class C, class A> class WrappedBinder {
  public:
    WrappedBinder(Sqrat::Class<C, A>& cls, const std::vector<ToolkitScriptApi::WrappedMethod>& methods)
        : cls(cls), methods(methods) {}

    template <class F> WrappedBinder& func(const char* name, F f) {
        check(name, static_cast<int>(Sqrat::NativeCall::scriptArity<F>()));
        cls.Func(name, std::move(f));
        return *this;
    }

    // A native written against the engine's API; `paramCount` counts `this`, as the engine does.
    WrappedBinder& squirrelFunc(const char* name, SQFUNCTION f, SQInteger paramCount) {
        check(name, static_cast<int>(paramCount) - 1);
        cls.SquirrelFunc(name, f, paramCount);
        return *this;
    }

    void finish() const {
        if (next != methods.size())
            throw std::logic_error("wrapper table lists unbound methods");
    }

  private:
    void check(const char* name, int arity) {
        if (next >= methods.size() || std::strcmp(methods[next].name, name) != 0 ||
            methods[next].argumentCount != arity)
            throw std::logic_error(std::string("wrapper table out of step at ") + name);
        ++next;
    }

    Sqrat::Class<C, A>& cls;
    const std::vector<ToolkitScriptApi::WrappedMethod>& methods;
    std::size_t next = 0;
};

} // namespace Toolkit

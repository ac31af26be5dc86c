#pragma once

// A fresh engine for the script host tests, with what it printed and its last compile error kept.

#include "script/SquirrelApi.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace Toolkit::test {

class ScriptHostProbe {
  public:
    ScriptHostProbe() : v_(sq_open(1024, 1 << 20, 1 << 20)) {
        sq_setforeignptr(v_, this);
        sq_setprintfunc(v_, &ScriptHostProbe::print);
        sq_setcompilererrorhandler(v_, &ScriptHostProbe::compileError);
    }
    ~ScriptHostProbe() { sq_close(v_); }
    ScriptHostProbe(const ScriptHostProbe&) = delete;
    ScriptHostProbe& operator=(const ScriptHostProbe&) = delete;

    HSQUIRRELVM vm() const { return v_; }
    std::string printed;
    std::string compileErrorText;

    std::string lastError() const {
        sq_getlasterror(v_);
        sq_tostring(v_, -1);
        const SQChar* s = nullptr;
        sq_getstring(v_, -1, &s);
        std::string out = s != nullptr ? s : "";
        sq_pop(v_, 2);
        return out;
    }

    // Calls the closure on top of the stack with the root table as `this`, leaving its result in
    // place of the closure; false (and nothing left) when it raised.
    bool callTop() {
        sq_pushroottable(v_);
        const bool ok = SQ_SUCCEEDED(sq_call(v_, 1, SQTrue, SQTrue));
        if (!ok) {
            sq_pop(v_, 1);
            return false;
        }
        sq_remove(v_, -2);
        return true;
    }

    // Evaluates `text` ("return ...;") and leaves its value on the stack.
    bool eval(const std::string& text) {
        if (SQ_FAILED(
                sq_compilebuffer(v_, text.data(), static_cast<SQInteger>(text.size()), "probe", SQTrue)))
            return false;
        return callTop();
    }

  private:
    static void print(HSQUIRRELVM v, const SQChar* format, ...) {
        auto* self = static_cast<ScriptHostProbe*>(sq_getforeignptr(v));
        va_list args;
        va_start(args, format);
        va_list sizing;
        va_copy(sizing, args);
        const int length = std::vsnprintf(nullptr, 0, format, sizing);
        va_end(sizing);
        if (length > 0) {
            std::vector<char> text(static_cast<size_t>(length) + 1);
            std::vsnprintf(text.data(), text.size(), format, args);
            self->printed.append(text.data(), static_cast<size_t>(length));
        }
        va_end(args);
    }
    static void compileError(HSQUIRRELVM v, const SQChar* desc, const SQChar*, SQInteger, SQInteger) {
        static_cast<ScriptHostProbe*>(sq_getforeignptr(v))->compileErrorText = desc != nullptr ? desc : "";
    }

    HSQUIRRELVM v_;
};

} // namespace Toolkit::test

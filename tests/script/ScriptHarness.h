#pragma once

// Runs script text in a fresh engine and collects what it printed and how it ended, for the
// script tests.

#include "script/SquirrelApi.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace halvo::script::test {

struct ScriptRun {
    std::string printed;
    std::string error;        // the uncaught runtime error as text, empty when none
    std::string compileError; // "message (line L, column C)", empty when none
};

class ScriptHarness {
  public:
    ScriptHarness() : vm_(sq_open(1024, 1 << 20, 1 << 20)) {
        sq_setforeignptr(vm_, this);
        sq_setprintfunc(vm_, &ScriptHarness::print);
        sq_setcompilererrorhandler(vm_, &ScriptHarness::compileError);
    }
    ~ScriptHarness() { sq_close(vm_); }
    ScriptHarness(const ScriptHarness&) = delete;
    ScriptHarness& operator=(const ScriptHarness&) = delete;

    HSQUIRRELVM vm() const { return vm_; }

    ScriptRun run(const std::string& source, const char* name = "test.nut") {
        run_ = ScriptRun{};
        const SQInteger top = sq_gettop(vm_);
        if (SQ_FAILED(
                sq_compilebuffer(vm_, source.data(), static_cast<SQInteger>(source.size()), name, SQTrue))) {
            sq_settop(vm_, top);
            return run_;
        }
        sq_pushroottable(vm_);
        if (SQ_FAILED(sq_call(vm_, 1, SQFalse, SQTrue))) {
            sq_getlasterror(vm_);
            sq_tostring(vm_, -1);
            const SQChar* text = nullptr;
            sq_getstring(vm_, -1, &text);
            run_.error = text != nullptr ? text : "";
        }
        sq_settop(vm_, top);
        return run_;
    }

  private:
    static void print(HSQUIRRELVM v, const SQChar* format, ...) {
        auto* self = static_cast<ScriptHarness*>(sq_getforeignptr(v));
        va_list args;
        va_start(args, format);
        va_list sizing;
        va_copy(sizing, args);
        const int length = std::vsnprintf(nullptr, 0, format, sizing);
        va_end(sizing);
        if (length > 0) {
            std::vector<char> text(static_cast<size_t>(length) + 1);
            std::vsnprintf(text.data(), text.size(), format, args);
            self->run_.printed.append(text.data(), static_cast<size_t>(length));
        }
        va_end(args);
    }
    static void compileError(HSQUIRRELVM v, const SQChar* desc, const SQChar*, SQInteger line,
                             SQInteger column) {
        auto* self = static_cast<ScriptHarness*>(sq_getforeignptr(v));
        self->run_.compileError =
            std::string(desc) + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    }

    HSQUIRRELVM vm_;
    ScriptRun run_;
};

} // namespace halvo::script::test

#pragma once

// Runs script text in a fresh engine and collects what it printed and how it ended, for the
// script tests.

#include "script/SquirrelApi.h"
#include "script/SquirrelStdLib.h"
#include "script/TableObject.h"
#include "script/Vm.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace halvo::script::test {

// Appends one printf-style print of the engine to `out`.
inline void appendPrinted(std::string& out, const SQChar* format, va_list args) {
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        out.append(text.data(), static_cast<size_t>(length));
    }
}

// The standard libraries, into the root table in the order the editor registers them.
inline void registerStdLibs(HSQUIRRELVM v) {
    sq_pushroottable(v);
    sqstd_register_bloblib(v);
    sqstd_register_iolib(v);
    sqstd_register_systemlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
}

// The engine's last error, when it is a string; pops what it pushed.
inline std::string lastError(HSQUIRRELVM v) {
    sq_getlasterror(v);
    const SQChar* s = nullptr;
    sq_getstring(v, -1, &s);
    std::string out = s != nullptr ? s : "";
    sq_pop(v, 1);
    return out;
}

// A slot of the root table as it is stored (a weak reference stays one); null when absent.
inline Value rootSlot(HSQUIRRELVM v, const char* name) {
    const Value* slot = v->rootTable.as<TableObject>()->find(v->newString(name));
    return slot != nullptr ? *slot : Value();
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Moves into a folder for the life of the object (embed names resolve against it).
class WorkingFolder {
  public:
    explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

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
    // What the engine printed and its compile error since the last run began (or since it opened).
    const ScriptRun& captured() const { return run_; }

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
        appendPrinted(self->run_.printed, format, args);
        va_end(args);
    }
    static void compileError(HSQUIRRELVM v, const SQChar* desc, const SQChar*, SQInteger line,
                             SQInteger column) {
        auto* self = static_cast<ScriptHarness*>(sq_getforeignptr(v));
        self->run_.compileError = std::string(desc != nullptr ? desc : "") + " (line " +
                                  std::to_string(line) + ", column " + std::to_string(column) + ")";
    }

    HSQUIRRELVM vm_;
    ScriptRun run_;
};

} // namespace halvo::script::test

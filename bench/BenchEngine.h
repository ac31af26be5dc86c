#pragma once
// A script engine at the editor's sizes (PluginGuiSquirrel's), for the benches that time scripts:
// opened here, closed on destruction, with the set-up steps they share. Header only; a failing
// set-up throws, since a bench that times a broken script would report nonsense.

#include "script/SquirrelApi.h"

#include <stdexcept>
#include <string>

namespace halvo::bench {

class BenchEngine {
  public:
    BenchEngine() : engine(sq_open(1024, 1 << 20, 1 << 20)) {}
    ~BenchEngine() { sq_close(engine); }
    BenchEngine(const BenchEngine&) = delete;
    BenchEngine& operator=(const BenchEngine&) = delete;

    HSQUIRRELVM vm() const { return engine; }

    // Compiles `text` and runs it against the root table; the stack is left as it was.
    void run(const std::string& text, const char* name) {
        const SQInteger top = sq_gettop(engine);
        if (SQ_FAILED(
                sq_compilebuffer(engine, text.data(), static_cast<SQInteger>(text.size()), name, SQTrue)))
            throw std::runtime_error(std::string("the ") + name + " script does not compile");
        sq_pushroottable(engine);
        const bool ran = SQ_SUCCEEDED(sq_call(engine, 1, SQFalse, SQTrue));
        sq_settop(engine, top);
        if (!ran)
            throw std::runtime_error(std::string("the ") + name + " script failed");
    }

    // Pushes the root table and its function `name` above it, so that a timed loop need not look
    // the function up: sq_push(vm, -1), the arguments from the root table on, then sq_call.
    void pushRootFunction(const char* name) {
        sq_pushroottable(engine);
        sq_pushstring(engine, name, -1);
        if (SQ_FAILED(sq_get(engine, -2)) || sq_gettype(engine, -1) != OT_CLOSURE)
            throw std::runtime_error(std::string("the script has no function ") + name);
    }

  private:
    HSQUIRRELVM engine;
};

} // namespace halvo::bench

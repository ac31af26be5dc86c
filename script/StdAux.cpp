#include "script/StdAux.h"

#include "script/SquirrelStdLib.h"

namespace halvo::script {

namespace {

// Bounded so a runaway recursion does not turn one error into megabytes of report.
constexpr SQInteger kMaxLevels = 64;
constexpr SQUnsignedInteger kMaxLocals = 256;

void printLocal(HSQUIRRELVM v, SQPRINTFUNCTION print, const SQChar* name) {
    switch (sq_gettype(v, -1)) {
    case OT_NULL:
        print(v, "[%s] NULL\n", name);
        break;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_STRING:
    case OT_BOOL: {
        sq_tostring(v, -1);
        const SQChar* text = nullptr;
        sq_getstring(v, -1, &text);
        if (sq_gettype(v, -2) == OT_STRING)
            print(v, "[%s] \"%s\"\n", name, text != nullptr ? text : "");
        else
            print(v, "[%s] %s\n", name, text != nullptr ? text : "");
        sq_pop(v, 1);
        break;
    }
    case OT_TABLE:
        print(v, "[%s] TABLE\n", name);
        break;
    case OT_ARRAY:
        print(v, "[%s] ARRAY\n", name);
        break;
    case OT_CLOSURE:
        print(v, "[%s] CLOSURE\n", name);
        break;
    case OT_NATIVECLOSURE:
        print(v, "[%s] NATIVECLOSURE\n", name);
        break;
    case OT_GENERATOR:
        print(v, "[%s] GENERATOR\n", name);
        break;
    case OT_USERDATA:
        print(v, "[%s] USERDATA\n", name);
        break;
    case OT_USERPOINTER:
        print(v, "[%s] USERPOINTER\n", name);
        break;
    case OT_THREAD:
        print(v, "[%s] THREAD\n", name);
        break;
    case OT_CLASS:
        print(v, "[%s] CLASS\n", name);
        break;
    case OT_INSTANCE:
        print(v, "[%s] INSTANCE\n", name);
        break;
    case OT_WEAKREF:
        print(v, "[%s] WEAKREF\n", name);
        break;
    default:
        print(v, "[%s] ?\n", name);
        break;
    }
}

SQInteger runtimeErrorHandler(HSQUIRRELVM v) {
    SQPRINTFUNCTION print = sq_getprintfunc(v);
    if (print == nullptr)
        return 0;
    const SQChar* message = "unknown";
    if (sq_gettop(v) >= 2) {
        sq_tostring(v, 2);
        sq_getstring(v, -1, &message);
        print(v, "\nAN ERROR HAS OCCURRED [%s]\n", message != nullptr ? message : "unknown");
        sq_pop(v, 1);
    } else {
        print(v, "\nAN ERROR HAS OCCURRED [%s]\n", message);
    }
    StdAux::printCallStack(v);
    return 0;
}

void compilerErrorHandler(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line,
                          SQInteger column) {
    SQPRINTFUNCTION print = sq_getprintfunc(v);
    if (print != nullptr)
        print(v, "%s line = (%d) column = (%d) : error %s\n", source != nullptr ? source : "",
              static_cast<int>(line), static_cast<int>(column), desc != nullptr ? desc : "");
}

} // namespace

void StdAux::setErrorHandlers(HSQUIRRELVM v) {
    sq_setcompilererrorhandler(v, compilerErrorHandler);
    sq_newclosure(v, runtimeErrorHandler, 0);
    sq_seterrorhandler(v);
}

void StdAux::printCallStack(HSQUIRRELVM v) {
    SQPRINTFUNCTION print = sq_getprintfunc(v);
    if (print == nullptr)
        return;
    print(v, "\nCALLSTACK\n");
    SQStackInfos si;
    // Level 0 is this handler itself when called as the error handler; it shows as a native frame.
    SQInteger level = 1;
    for (; level <= kMaxLevels && SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level)
        print(v, "*FUNCTION [%s()] %s line [%d]\n", si.funcname != nullptr ? si.funcname : "unknown",
              si.source != nullptr ? si.source : "unknown", static_cast<int>(si.line));
    print(v, "\nLOCALS\n");
    for (SQInteger l = 0; l < level && l <= kMaxLevels; ++l) {
        for (SQUnsignedInteger i = 0; i < kMaxLocals; ++i) {
            const SQChar* name = sq_getlocal(v, static_cast<SQUnsignedInteger>(l), i);
            if (name == nullptr)
                break;
            printLocal(v, print, name);
            sq_pop(v, 1);
        }
    }
}

} // namespace halvo::script

void sqstd_seterrorhandlers(HSQUIRRELVM v) {
    halvo::script::StdAux::setErrorHandlers(v);
}

void sqstd_printcallstack(HSQUIRRELVM v) {
    halvo::script::StdAux::printCallStack(v);
}

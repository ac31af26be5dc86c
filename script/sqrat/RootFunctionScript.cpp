#include "script/sqrat/RootFunctionScript.h"

#include "script/sqrat/Exception.h"

namespace Sqrat {

std::string RootFunctionScript::argumentList(int count) {
    if (count < 0 || count > kMaxArguments)
        throw Exception("A root wrapper takes 0 to 8 arguments");
    std::string list = "(";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            list += ", ";
        list += static_cast<char>('a' + i);
    }
    return list + ")";
}

std::string RootFunctionScript::make(const std::string& objectName, const std::string& functionName,
                                     const std::string& argumentList) {
    return "function " + functionName + argumentList + " { return ::" + objectName + "." + functionName +
           argumentList + "; }\n";
}

void RootFunctionScript::run(HSQUIRRELVM v, const std::string& text, const std::string& failureText) {
    const SQInteger top = sq_gettop(v);
    bool ok = SQ_SUCCEEDED(
        sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), "rootfunctions", SQTrue));
    if (ok) {
        sq_pushroottable(v);
        ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    }
    sq_settop(v, top);
    if (!ok)
        throw Exception(failureText);
}

} // namespace Sqrat

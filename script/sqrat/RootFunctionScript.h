#pragma once

// The root wrappers of a bound object's methods, so that scripts call "getCursorX()" without naming
// "os": one line per method, "function NAME(a, b) { return ::OBJECT.NAME(a, b); }\n", with as many
// letters as the method has arguments (none to eight).

#include "script/SquirrelApi.h"

#include <string>

namespace Sqrat {

class RootFunctionScript {
  public:
    static constexpr int kMaxArguments = 8;

    // "()", "(a)", "(a, b)" ... "(a, b, c, d, e, f, g, h)"; throws Exception outside 0 to 8.
    static std::string argumentList(int count);
    // One wrapper line; `argumentList` as argumentList() makes it.
    static std::string make(const std::string& objectName, const std::string& functionName,
                            const std::string& argumentList);
    // Compiles `text` and runs it once with the root table as `this`; on any failure throws
    // Exception(failureText) and leaves the stack as it was.
    static void run(HSQUIRRELVM v, const std::string& text, const std::string& failureText);
};

inline std::string makeRootFunctionScript(const std::string& objectName, const std::string& functionName,
                                          const std::string& argumentList) {
    return RootFunctionScript::make(objectName, functionName, argumentList);
}

inline std::string makeRootFunctionScript(const std::string& objectName, const std::string& functionName,
                                          int argumentCount) {
    return RootFunctionScript::make(objectName, functionName,
                                    RootFunctionScript::argumentList(argumentCount));
}

} // namespace Sqrat

#pragma once

// One fuzz input through the script/JSON conversions: the bytes are parsed as JSON text; a document
// goes into a script value and back out. The first trip may cut numbers (32-bit integers, single
// floats) and strings (at a zero byte); what comes out must then survive a second trip unchanged.
// A document nested too deeply is refused with the conversion's script error. Shared by the libFuzzer
// target and the replay test.

#include "script/SquirrelApi.h"
#include "script/sqrat/Exception.h"
#include "toolkit_multiwindow/scripthost/ScriptJson.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvo::script::fuzz {

// JSON in, script value, JSON out; the stack as before.
inline nlohmann::json jsonThroughScript(HSQUIRRELVM vm, const nlohmann::json& in) {
    Toolkit::ScriptJson::pushJsonToScript(vm, in);
    nlohmann::json out = Toolkit::ScriptJson::squirrelToJson(vm, -1);
    sq_pop(vm, 1);
    return out;
}

// Empty when the input behaved; otherwise what went wrong.
inline std::string runJsonInput(const uint8_t* data, size_t size) {
    const nlohmann::json document = nlohmann::json::parse(data, data + size, nullptr, false);
    if (document.is_discarded())
        return "";
    HSQUIRRELVM vm = sq_open(1024, -1, 0);
    const SQInteger top = sq_gettop(vm);
    std::string problem;
    try {
        const nlohmann::json once = jsonThroughScript(vm, document);
        const nlohmann::json twice = jsonThroughScript(vm, once);
        if (twice != once)
            problem =
                "a converted document changes on a second trip: " + once.dump() + " became " + twice.dump();
    } catch (const Sqrat::Exception& e) {
        if (e.Message() != Toolkit::ScriptJson::kTooDeepError)
            problem = "unexpected conversion error: " + e.Message();
    }
    if (problem.empty() && sq_gettop(vm) != top)
        problem = "the conversions changed the stack";
    sq_close(vm);
    return problem;
}

} // namespace halvo::script::fuzz

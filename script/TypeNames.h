#pragma once

// The script-visible name of every object type ("integer", "function", ...), said once for the
// engine's own messages, `typeof` and the binding layer's argument errors. A type word from outside
// (a stream, a host) with unusual flags is named by its raw type bit; anything else is "unknown".

#include "script/SquirrelApi.h"

#include <cstdint>

namespace halvo::script {

struct TypeName {
    SQObjectType type;
    const char* name;
};

inline constexpr TypeName kTypeNames[] = {
    {OT_NULL, "null"},           {OT_INTEGER, "integer"},
    {OT_FLOAT, "float"},         {OT_BOOL, "bool"},
    {OT_STRING, "string"},       {OT_TABLE, "table"},
    {OT_ARRAY, "array"},         {OT_USERDATA, "userdata"},
    {OT_CLOSURE, "function"},    {OT_NATIVECLOSURE, "function"},
    {OT_GENERATOR, "generator"}, {OT_USERPOINTER, "userpointer"},
    {OT_THREAD, "thread"},       {OT_FUNCPROTO, "function"},
    {OT_CLASS, "class"},         {OT_INSTANCE, "instance"},
    {OT_WEAKREF, "weakref"},
};

constexpr const char* typeNameOf(SQObjectType t) noexcept {
    for (const TypeName& known : kTypeNames)
        if (known.type == t)
            return known.name;
    const uint32_t raw = _RAW_TYPE(static_cast<uint32_t>(t));
    for (const TypeName& known : kTypeNames)
        if (_RAW_TYPE(static_cast<uint32_t>(known.type)) == raw)
            return known.name;
    return "unknown";
}

} // namespace halvo::script

#pragma once

// What the layer knows about one engine's bound classes, kept in that engine's registry table: per
// type tag the script class, its bound base with the pointer conversion, its name and its property
// tables. Nothing is keyed by the engine's address, so an engine opened where a closed one lay
// starts with no classes.

#include "script/SquirrelApi.h"
#include "script/sqrat/CastLink.h"

#include <string>

namespace Sqrat {

class ClassRegistry {
  public:
    // Pushes the script class bound for `tag`; false (nothing pushed) when there is none.
    static bool pushClass(HSQUIRRELVM v, const void* tag);
    // Records the class at `classIdx` for `tag`. `baseTag` (may be null) must already be recorded;
    // the property tables of the new class fall back to the base's.
    static void add(HSQUIRRELVM v, const void* tag, SQInteger classIdx, const void* baseTag,
                    const CastLink* link, const std::string& name);
    // Push the getter and setter tables of a recorded class (key: property name, value: closure).
    static bool pushGetters(HSQUIRRELVM v, const void* tag);
    static bool pushSetters(HSQUIRRELVM v, const void* tag);
    // `object` of class `fromTag` as its bound base `toTag`, following the recorded bases; null
    // when `toTag` is not among them.
    static void* upcast(HSQUIRRELVM v, const void* fromTag, void* object, const void* toTag);
    // The name given when the class was bound, empty when it is not bound.
    static std::string name(HSQUIRRELVM v, const void* tag);

  private:
    static bool pushRecordSlot(HSQUIRRELVM v, const void* tag, SQInteger slot);
    static void pushRecords(HSQUIRRELVM v);
};

} // namespace Sqrat

#include "script/sqrat/ClassRegistry.h"

#include "script/sqrat/Exception.h"

namespace Sqrat {

namespace {
// The registry slot holding the table of class records, and the slots of one record (an array).
constexpr const char* kClassRecordsKey = "sqrat.classes";
enum RecordSlot : SQInteger {
    kRecordClass,
    kRecordBaseTag,
    kRecordLink,
    kRecordName,
    kRecordGetters,
    kRecordSetters,
    kRecordSize
};

SQInteger absoluteIndex(HSQUIRRELVM v, SQInteger idx) {
    return idx < 0 ? sq_gettop(v) + idx + 1 : idx;
}

void setRecordSlot(HSQUIRRELVM v, SQInteger record, SQInteger slot) {
    // The value is on top; the record array at `record`.
    sq_pushinteger(v, slot);
    sq_push(v, -2);
    sq_set(v, record);
    sq_poptop(v);
}
} // namespace

void ClassRegistry::pushRecords(HSQUIRRELVM v) {
    sq_pushregistrytable(v);
    sq_pushstring(v, kClassRecordsKey, -1);
    if (SQ_SUCCEEDED(sq_rawget(v, -2))) {
        sq_remove(v, -2);
        return;
    }
    sq_pushstring(v, kClassRecordsKey, -1);
    sq_newtable(v);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, kClassRecordsKey, -1);
    sq_rawget(v, -2);
    sq_remove(v, -2);
}

bool ClassRegistry::pushRecordSlot(HSQUIRRELVM v, const void* tag, SQInteger slot) {
    const SQInteger top = sq_gettop(v);
    pushRecords(v);
    sq_pushuserpointer(v, const_cast<void*>(tag));
    if (SQ_FAILED(sq_rawget(v, -2))) {
        sq_settop(v, top);
        return false;
    }
    sq_pushinteger(v, slot);
    if (SQ_FAILED(sq_rawget(v, -2))) {
        sq_settop(v, top);
        return false;
    }
    // Keep only the slot's value.
    sq_remove(v, -2);
    sq_remove(v, -2);
    return true;
}

bool ClassRegistry::pushClass(HSQUIRRELVM v, const void* tag) {
    return pushRecordSlot(v, tag, kRecordClass);
}

bool ClassRegistry::pushGetters(HSQUIRRELVM v, const void* tag) {
    return pushRecordSlot(v, tag, kRecordGetters);
}

bool ClassRegistry::pushSetters(HSQUIRRELVM v, const void* tag) {
    return pushRecordSlot(v, tag, kRecordSetters);
}

void ClassRegistry::add(HSQUIRRELVM v, const void* tag, SQInteger classIdx, const void* baseTag,
                        const CastLink* link, const std::string& name) {
    classIdx = absoluteIndex(v, classIdx);
    const SQInteger top = sq_gettop(v);
    pushRecords(v);
    const SQInteger records = sq_gettop(v);
    sq_pushuserpointer(v, const_cast<void*>(tag));
    sq_newarray(v, kRecordSize);
    const SQInteger record = sq_gettop(v);
    sq_push(v, classIdx);
    setRecordSlot(v, record, kRecordClass);
    if (baseTag != nullptr) {
        sq_pushuserpointer(v, const_cast<void*>(baseTag));
        setRecordSlot(v, record, kRecordBaseTag);
        sq_pushuserpointer(v, const_cast<CastLink*>(link));
        setRecordSlot(v, record, kRecordLink);
    }
    sq_pushstring(v, name.c_str(), static_cast<SQInteger>(name.size()));
    setRecordSlot(v, record, kRecordName);
    const bool hasBase = baseTag != nullptr;
    for (const SQInteger slot : {kRecordGetters, kRecordSetters}) {
        sq_newtable(v);
        if (hasBase) {
            // Properties of the base class are found through the delegate.
            if (!pushRecordSlot(v, baseTag, slot)) {
                sq_settop(v, top);
                throw Exception("The base class is not bound in this engine");
            }
            sq_setdelegate(v, -2);
        }
        setRecordSlot(v, record, slot);
    }
    sq_newslot(v, records, SQFalse);
    sq_settop(v, top);
}

void* ClassRegistry::upcast(HSQUIRRELVM v, const void* fromTag, void* object, const void* toTag) {
    // A bound hierarchy is shallow; the bound keeps a broken registry from looping.
    constexpr int kMaxDepth = 64;
    const SQInteger top = sq_gettop(v);
    const void* tag = fromTag;
    for (int depth = 0; depth < kMaxDepth && object != nullptr; ++depth) {
        if (tag == toTag)
            return object;
        SQUserPointer base = nullptr;
        SQUserPointer link = nullptr;
        if (!pushRecordSlot(v, tag, kRecordBaseTag))
            break;
        const bool hasBase = SQ_SUCCEEDED(sq_getuserpointer(v, -1, &base));
        sq_settop(v, top);
        if (!hasBase || !pushRecordSlot(v, tag, kRecordLink))
            break;
        const bool hasLink = SQ_SUCCEEDED(sq_getuserpointer(v, -1, &link));
        sq_settop(v, top);
        if (!hasLink || link == nullptr)
            break;
        object = static_cast<const CastLink*>(link)->apply(object);
        tag = base;
    }
    sq_settop(v, top);
    return nullptr;
}

std::string ClassRegistry::name(HSQUIRRELVM v, const void* tag) {
    if (!pushRecordSlot(v, tag, kRecordName))
        return {};
    const SQChar* text = nullptr;
    std::string out;
    if (SQ_SUCCEEDED(sq_getstring(v, -1, &text)) && text != nullptr)
        out = text;
    sq_poptop(v);
    return out;
}

} // namespace Sqrat

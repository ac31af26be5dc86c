#include "script/StdSystem.h"

#include "script/SquirrelStdLib.h"
#include "script/StdRegistration.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace halvo::script {

namespace {

SQInteger systemGetEnv(HSQUIRRELVM v) {
    const SQChar* name = nullptr;
    sq_getstring(v, 2, &name);
    const char* value = std::getenv(name);
    if (value == nullptr)
        sq_pushnull(v);
    else
        sq_pushstring(v, value, -1);
    return 1;
}

SQInteger systemSystem(HSQUIRRELVM v) {
    const SQChar* command = nullptr;
    sq_getstring(v, 2, &command);
    sq_pushinteger(v, std::system(command));
    return 1;
}

SQInteger systemClock(HSQUIRRELVM v) {
    sq_pushfloat(v, static_cast<SQFloat>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC));
    return 1;
}

SQInteger systemTime(HSQUIRRELVM v) {
    sq_pushinteger(v, static_cast<SQInteger>(std::time(nullptr)));
    return 1;
}

void setField(HSQUIRRELVM v, const SQChar* name, SQInteger value) {
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, value);
    sq_rawset(v, -3);
}

SQInteger systemDate(HSQUIRRELVM v) {
    std::time_t t = std::time(nullptr);
    if (sq_gettop(v) > 1) {
        SQInteger given = 0;
        sq_getinteger(v, 2, &given);
        t = static_cast<std::time_t>(given);
    }
    SQInteger format = 'l';
    if (sq_gettop(v) > 2)
        sq_getinteger(v, 3, &format);
    std::tm parts{};
    // The reentrant forms: no shared static result, and a time they cannot convert is reported.
    bool converted = false;
    if (format == 'u')
        converted = gmtime_r(&t, &parts) != nullptr;
    else if (format == 'l')
        converted = localtime_r(&t, &parts) != nullptr;
    else
        return sq_throwerror(v, "invalid format");
    if (!converted)
        return sq_throwerror(v, "crt api failure");
    sq_newtable(v);
    setField(v, "sec", parts.tm_sec);
    setField(v, "min", parts.tm_min);
    setField(v, "hour", parts.tm_hour);
    setField(v, "day", parts.tm_mday);
    setField(v, "month", parts.tm_mon);
    setField(v, "year", parts.tm_year + 1900);
    setField(v, "wday", parts.tm_wday);
    setField(v, "yday", parts.tm_yday);
    return 1;
}

SQInteger systemRemove(HSQUIRRELVM v) {
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    if (std::remove(path) != 0)
        return sq_throwerror(v, "remove() failed");
    return 0;
}

SQInteger systemRename(HSQUIRRELVM v) {
    const SQChar* from = nullptr;
    const SQChar* to = nullptr;
    sq_getstring(v, 2, &from);
    sq_getstring(v, 3, &to);
    if (std::rename(from, to) != 0)
        return sq_throwerror(v, "rename() failed");
    return 0;
}

const SQRegFunction kSystemGlobals[] = {
    {"getenv", systemGetEnv, 2, ".s"},  {"system", systemSystem, 2, ".s"}, {"clock", systemClock, 1, nullptr},
    {"time", systemTime, 1, nullptr},   {"date", systemDate, -1, ".nn"},   {"remove", systemRemove, 2, ".s"},
    {"rename", systemRename, 3, ".ss"}, {nullptr, nullptr, 0, nullptr},
};

} // namespace

SQRESULT StdSystem::registerLibrary(HSQUIRRELVM v) {
    StdRegistration::addFunctions(v, -1, kSystemGlobals);
    return SQ_OK;
}

} // namespace halvo::script

SQRESULT sqstd_register_systemlib(HSQUIRRELVM v) {
    return halvo::script::StdSystem::registerLibrary(v);
}

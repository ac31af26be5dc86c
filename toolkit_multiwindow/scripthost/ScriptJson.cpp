#include "toolkit_multiwindow/scripthost/ScriptJson.h"

#include "script/sqrat/Exception.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Toolkit {

namespace {

// Nearest single-precision value; beyond the float range the nearest is the largest float or
// infinity, which a plain cast would leave undefined.
SQFloat toSingle(double d) noexcept {
    const double kHalfUlpAboveMax = 0x1.ffffffp127; // FLT_MAX plus half of its last step
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        const float magnitude = std::fabs(d) >= kHalfUlpAboveMax ? INFINITY : FLT_MAX;
        return d < 0 ? -magnitude : magnitude;
    }
    return static_cast<SQFloat>(d);
}

SQInteger low32(uint64_t bits) noexcept {
    return static_cast<SQInteger>(static_cast<uint32_t>(bits));
}

void push(HSQUIRRELVM v, const nlohmann::json& j, int depth) {
    if (depth > ScriptJson::kMaxDepth)
        throw Sqrat::Exception(ScriptJson::kTooDeepError);
    switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        sq_pushnull(v);
        return;
    case nlohmann::json::value_t::object:
        sq_newtable(v);
        for (const auto& [key, member] : j.items()) {
            sq_pushstring(v, key.data(), static_cast<SQInteger>(key.size()));
            push(v, member, depth + 1);
            sq_newslot(v, -3, SQFalse);
        }
        return;
    case nlohmann::json::value_t::array: {
        sq_newarray(v, static_cast<SQInteger>(j.size()));
        SQInteger index = 0;
        for (const auto& element : j) {
            sq_pushinteger(v, index++);
            push(v, element, depth + 1);
            sq_set(v, -3);
        }
        return;
    }
    case nlohmann::json::value_t::boolean:
        sq_pushbool(v, j.get<bool>() ? SQTrue : SQFalse);
        return;
    case nlohmann::json::value_t::number_integer:
        sq_pushinteger(v, low32(static_cast<uint64_t>(j.get<int64_t>())));
        return;
    case nlohmann::json::value_t::number_unsigned:
        sq_pushinteger(v, low32(j.get<uint64_t>()));
        return;
    case nlohmann::json::value_t::number_float:
        sq_pushfloat(v, toSingle(j.get<double>()));
        return;
    case nlohmann::json::value_t::string:
    case nlohmann::json::value_t::binary: {
        // A byte array has no text form: get<> raises the JSON library's type error.
        const std::string& text = j.get_ref<const std::string&>();
        sq_pushstring(v, text.c_str(), static_cast<SQInteger>(std::strlen(text.c_str())));
        return;
    }
    }
    sq_pushnull(v);
}

class ToJson {
  public:
    explicit ToJson(HSQUIRRELVM v) : v_(v) {}

    // Converts the value on top of the stack.
    nlohmann::json top(int depth) {
        nlohmann::json result;
        switch (sq_gettype(v_, -1)) {
        case OT_BOOL: {
            SQBool b = SQFalse;
            sq_getbool(v_, -1, &b);
            result = b != SQFalse;
            break;
        }
        case OT_INTEGER: {
            SQInteger i = 0;
            sq_getinteger(v_, -1, &i);
            result = static_cast<int64_t>(i);
            break;
        }
        case OT_FLOAT: {
            SQFloat f = 0;
            sq_getfloat(v_, -1, &f);
            result = static_cast<double>(f);
            break;
        }
        case OT_STRING: {
            const SQChar* s = nullptr;
            sq_getstring(v_, -1, &s);
            result = std::string(s != nullptr ? s : "");
            break;
        }
        case OT_ARRAY:
            result = nlohmann::json::array();
            container(result, depth, false);
            break;
        case OT_TABLE:
            result = nlohmann::json::object();
            container(result, depth, true);
            break;
        default:
            break; // null, userdata, functions, classes, instances, generators, threads, weak references
        }
        return result;
    }

  private:
    void container(nlohmann::json& result, int depth, bool table) {
        if (depth >= ScriptJson::kMaxDepth)
            throw Sqrat::Exception(ScriptJson::kTooDeepError);
        HSQOBJECT self;
        sq_getstackobj(v_, -1, &self);
        if (std::find(path_.begin(), path_.end(), self._unVal.pRefCounted) != path_.end())
            throw Sqrat::Exception(ScriptJson::kCycleError);
        path_.push_back(self._unVal.pRefCounted);

        sq_push(v_, -1);
        sq_pushnull(v_);
        while (SQ_SUCCEEDED(sq_next(v_, -2))) {
            nlohmann::json value = top(depth + 1);
            if (table) {
                sq_tostring(v_, -2);
                const SQChar* key = nullptr;
                sq_getstring(v_, -1, &key);
                result[std::string(key != nullptr ? key : "")] = std::move(value);
                sq_pop(v_, 1);
            } else {
                result.push_back(std::move(value));
            }
            sq_pop(v_, 2);
        }
        sq_pop(v_, 2);
        path_.pop_back();
    }

    HSQUIRRELVM v_;
    std::vector<void*> path_; // containers being converted, outermost first
};

} // namespace

void ScriptJson::pushJsonToScript(HSQUIRRELVM v, const nlohmann::json& value) {
    const SQInteger top = sq_gettop(v);
    try {
        push(v, value, 0);
    } catch (...) {
        sq_settop(v, top);
        throw;
    }
}

nlohmann::json ScriptJson::squirrelToJson(HSQUIRRELVM v, SQInteger idx) {
    const SQInteger top = sq_gettop(v);
    try {
        sq_push(v, idx);
        nlohmann::json result = ToJson(v).top(0);
        sq_settop(v, top);
        return result;
    } catch (...) {
        sq_settop(v, top);
        throw;
    }
}

} // namespace Toolkit

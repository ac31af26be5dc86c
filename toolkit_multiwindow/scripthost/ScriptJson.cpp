#include "toolkit_multiwindow/scripthost/ScriptJson.h"

#include "script/SizeLimitError.h"
#include "script/sqrat/Exception.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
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

using halvo::script::SizeLimitError;

// "a text of 20000000 bytes; a script text holds at most 16777216"
std::string pastBound(const char* kind, std::size_t count, const char* unit, const char* holder,
                      std::size_t bound) {
    return std::string(kind) + " of " + std::to_string(count) + " " + unit + "; a script " + holder +
           " holds at most " + std::to_string(bound);
}

class FromJson {
  public:
    FromJson(HSQUIRRELVM v, std::vector<std::string>* dropped) noexcept : v_(v), dropped_(dropped) {}

    void push(const nlohmann::json& j, int depth) {
        if (depth > ScriptJson::kMaxDepth) {
            if (dropped_ == nullptr)
                throw Sqrat::Exception(ScriptJson::kTooDeepError);
            leaveOut("nested more than " + std::to_string(ScriptJson::kMaxDepth) + " deep");
            return;
        }
        switch (j.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            sq_pushnull(v_);
            return;
        case nlohmann::json::value_t::object:
            pushObject(j, depth);
            return;
        case nlohmann::json::value_t::array:
            pushArray(j, depth);
            return;
        case nlohmann::json::value_t::boolean:
            sq_pushbool(v_, j.get<bool>() ? SQTrue : SQFalse);
            return;
        case nlohmann::json::value_t::number_integer:
            sq_pushinteger(v_, low32(static_cast<uint64_t>(j.get<int64_t>())));
            return;
        case nlohmann::json::value_t::number_unsigned:
            sq_pushinteger(v_, low32(j.get<uint64_t>()));
            return;
        case nlohmann::json::value_t::number_float:
            sq_pushfloat(v_, toSingle(j.get<double>()));
            return;
        case nlohmann::json::value_t::string:
        case nlohmann::json::value_t::binary: {
            // A byte array has no text form: get<> raises the JSON library's type error.
            const std::string& text = j.get_ref<const std::string&>();
            const std::size_t length = std::strlen(text.c_str());
            if (length > SizeLimitError::kMaxStringBytes) {
                leaveOut(pastBound("a text", length, "bytes", "text", SizeLimitError::kMaxStringBytes));
                return;
            }
            sq_pushstring(v_, text.c_str(), static_cast<SQInteger>(length));
            return;
        }
        }
        sq_pushnull(v_);
    }

  private:
    // A member by its name or an item by its index.
    struct Step {
        const std::string* name;
        std::size_t index;
    };

    void pushObject(const nlohmann::json& j, int depth) {
        const std::size_t kept = std::min<std::size_t>(j.size(), SizeLimitError::kMaxTableEntries);
        if (kept < j.size()) {
            note(pastBound("an object", j.size(), "members", "table", SizeLimitError::kMaxTableEntries),
                 "cut to its first " + std::to_string(kept));
        }
        sq_newtable(v_);
        std::size_t count = 0;
        for (auto member = j.begin(); count < kept; ++member, ++count) {
            const std::string& name = member.key();
            path_.push_back({&name, 0});
            // A name is a text too, and a member without its name is lost whole.
            if (name.size() > SizeLimitError::kMaxStringBytes) {
                note(
                    pastBound("a member name", name.size(), "bytes", "text", SizeLimitError::kMaxStringBytes),
                    "left out");
            } else {
                sq_pushstring(v_, name.data(), static_cast<SQInteger>(name.size()));
                push(member.value(), depth + 1);
                succeed(sq_newslot(v_, -3, SQFalse));
            }
            path_.pop_back();
        }
    }

    void pushArray(const nlohmann::json& j, int depth) {
        if (j.size() > SizeLimitError::kMaxArrayItems) {
            leaveOut(pastBound("an array", j.size(), "items", "array", SizeLimitError::kMaxArrayItems));
            return;
        }
        sq_newarray(v_, static_cast<SQInteger>(j.size()));
        std::size_t index = 0;
        for (const auto& element : j) {
            path_.push_back({nullptr, index});
            sq_pushinteger(v_, static_cast<SQInteger>(index++));
            push(element, depth + 1);
            succeed(sq_set(v_, -3));
            path_.pop_back();
        }
    }

    // A part past a bound: it refuses the whole value, or a line says what became of it.
    void note(const std::string& what, const std::string& outcome) {
        if (dropped_ == nullptr)
            throw Sqrat::Exception(where() + ": " + what);
        dropped_->push_back(where() + ": " + what + ", " + outcome);
    }

    // A value past a bound: refused, or null in its place.
    void leaveOut(const std::string& what) {
        note(what, "left out");
        sq_pushnull(v_);
    }

    // Within the bounds a store fails only when the engine does (out of memory): nothing then
    // holds the value whole or in part.
    void succeed(SQRESULT stored) {
        if (SQ_SUCCEEDED(stored))
            return;
        const SQInteger top = sq_gettop(v_);
        sq_getlasterror(v_);
        const SQChar* text = nullptr;
        std::string error =
            SQ_SUCCEEDED(sq_getstring(v_, -1, &text)) && text != nullptr ? text : "store failed";
        sq_settop(v_, top);
        throw Sqrat::Exception(where() + ": " + error);
    }

    // "pages[2].title"; the value itself when at the top. A long name shows its start only.
    std::string where() const {
        constexpr std::size_t kNameShown = 40;
        if (path_.empty())
            return "the value";
        std::string text;
        for (const Step& step : path_) {
            if (step.name == nullptr) {
                text += "[" + std::to_string(step.index) + "]";
                continue;
            }
            if (!text.empty())
                text += ".";
            std::size_t shown = std::min(step.name->size(), kNameShown);
            // Not inside a UTF-8 sequence.
            while (shown < step.name->size() && shown > 0 &&
                   (static_cast<unsigned char>((*step.name)[shown]) & 0xC0) == 0x80)
                --shown;
            text += step.name->substr(0, shown) + (shown < step.name->size() ? "..." : "");
        }
        return text;
    }

    HSQUIRRELVM v_;
    std::vector<std::string>* dropped_;
    std::vector<Step> path_;
};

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

namespace {

void pushWhole(HSQUIRRELVM v, const nlohmann::json& value, std::vector<std::string>* dropped) {
    const SQInteger top = sq_gettop(v);
    try {
        FromJson(v, dropped).push(value, 0);
    } catch (const std::bad_alloc&) {
        // The engine's own bounds were checked first: this is the engine or the process out of memory.
        sq_settop(v, top);
        throw Sqrat::Exception("out of memory for a JSON conversion");
    } catch (...) {
        sq_settop(v, top);
        throw;
    }
}

} // namespace

void ScriptJson::pushJsonToScript(HSQUIRRELVM v, const nlohmann::json& value) {
    pushWhole(v, value, nullptr);
}

void ScriptJson::pushJsonToScript(HSQUIRRELVM v, const nlohmann::json& value,
                                  std::vector<std::string>& dropped) {
    pushWhole(v, value, &dropped);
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

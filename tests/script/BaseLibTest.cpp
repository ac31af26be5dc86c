// The default delegates' methods are values a script can take away and call with any `this`
// (`[].len.call(5)`, `var f = [].sort; f(cmp)`, `newthread([].sort).call()`, a bound environment).
// Each method reads `this` as its own type, so each one refuses any other with a script error.

#include "ScriptHarness.h"

#include "script/NativeClosureObject.h"
#include "script/SharedState.h"
#include "script/StringObject.h"
#include "script/TableObject.h"
#include "script/Vm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvo::script::test {
namespace base_lib_test {
namespace {

// A value of each type a script makes, as an expression.
struct Sample {
    SQObjectType type;
    const char* expression;
};

const Sample kSamples[] = {
    {OT_NULL, "null"},
    {OT_INTEGER, "5"},
    {OT_FLOAT, "1.5"},
    {OT_BOOL, "true"},
    {OT_STRING, "\"abc\""},
    {OT_TABLE, "{ a = 1 }"},
    {OT_ARRAY, "[3, 1, 2]"},
    {OT_CLOSURE, "function(...) { return 0; }"},
    {OT_NATIVECLOSURE, "type"},
    {OT_CLASS, "class { a = 1 }"},
    {OT_INSTANCE, "(class { a = 1 })()"},
    {OT_GENERATOR, "(function() { yield 1; })()"},
    {OT_THREAD, "newthread(function(...) { return 0; })"},
    {OT_WEAKREF, "::keptTable.weakref()"},
};

struct Delegate {
    const char* name;
    Value SharedState::*table;
    const char* owner; // an expression whose methods are this delegate's
    uint32_t types;    // raw type bits of the values it is for
};

const Delegate kDelegates[] = {
    {"integer", &SharedState::numberDelegate, "5", _RT_INTEGER | _RT_FLOAT | _RT_BOOL},
    {"bool", &SharedState::boolDelegate, "true", _RT_INTEGER | _RT_FLOAT | _RT_BOOL},
    {"string", &SharedState::stringDelegate, "\"abc\"", _RT_STRING},
    {"table", &SharedState::tableDelegate, "{ a = 1 }", _RT_TABLE},
    {"array", &SharedState::arrayDelegate, "[3, 1, 2]", _RT_ARRAY},
    {"closure", &SharedState::closureDelegate, "function(...) { return 0; }",
     _RT_CLOSURE | _RT_NATIVECLOSURE},
    {"class", &SharedState::classDelegate, "class { a = 1 }", _RT_CLASS},
    {"instance", &SharedState::instanceDelegate, "(class { a = 1 })()", _RT_INSTANCE},
    {"weakref", &SharedState::weakrefDelegate, "::keptTable.weakref()", _RT_WEAKREF},
    {"generator", &SharedState::generatorDelegate, "(function() { yield 1; })()", _RT_GENERATOR},
    {"thread", &SharedState::threadDelegate, "newthread(function(...) { return 0; })", _RT_THREAD},
};

// An argument the method's own check accepts at that place.
const char* argumentFor(const NativeClosureObject& nc, size_t place) {
    const uint32_t mask = place < nc.typeMask.size() ? nc.typeMask[place] : 0;
    if (mask == 0 || (mask & _RT_INTEGER) != 0)
        return "0";
    if ((mask & _RT_STRING) != 0)
        return "\"a\"";
    if ((mask & _RT_ARRAY) != 0)
        return "[]";
    return "null";
}

// The argument lists the method's count allows: the fewest, and one more where more are allowed.
std::vector<std::string> argumentLists(const NativeClosureObject& nc) {
    std::vector<size_t> counts;
    if (nc.paramsCheck > 0)
        counts = {static_cast<size_t>(nc.paramsCheck - 1)};
    else if (nc.paramsCheck < 0)
        counts = {static_cast<size_t>(-nc.paramsCheck - 1), static_cast<size_t>(-nc.paramsCheck)};
    else
        counts = {0, 1};
    std::vector<std::string> lists;
    for (size_t n : counts) {
        std::string list;
        for (size_t k = 1; k <= n; ++k)
            list += std::string(", ") + argumentFor(nc, k);
        lists.push_back(list);
    }
    return lists;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Every method of every default delegate, called through `call` with a `this` of every other type
// and every argument count it takes: a script error naming `this`, and the engine runs on. The
// same call with a `this` of its own type is not refused for its type.
TEST(BaseLibTest, DelegateMethodsRefuseAThisOfAnotherType) {
    ScriptHarness h;
    HSQUIRRELVM v = h.vm();
    ASSERT_EQ(h.run("::keptTable := { a = 1 };").error, "");
    const std::string refused = "parameter 0 has an invalid type";
    std::vector<std::string> wrong;
    size_t pairs = 0;
    for (const Delegate& d : kDelegates) {
        const auto* table = (v->shared().*d.table).as<TableObject>();
        Value key, method;
        for (int32_t at = table->next(0, key, method); at >= 0; at = table->next(at, key, method)) {
            ASSERT_TRUE(method.is(OT_NATIVECLOSURE));
            const std::string name(key.as<StringObject>()->view());
            const NativeClosureObject& nc = *method.as<NativeClosureObject>();
            for (const std::string& args : argumentLists(nc)) {
                const std::string call = std::string("var m = (") + d.owner + ")." + name + "; m.call(";
                for (const Sample& s : kSamples) {
                    const bool own = (d.types & _RAW_TYPE(static_cast<uint32_t>(s.type))) != 0;
                    const ScriptRun r = h.run(call + s.expression + args + ");");
                    const std::string what = std::string(d.name) + "." + name + "(" + args + ") with " +
                                             Vm::typeName(s.type) + " as this: ";
                    if (!r.compileError.empty())
                        wrong.push_back(what + r.compileError);
                    else if (own && startsWith(r.error, refused))
                        wrong.push_back(what + "refused its own type: " + r.error);
                    else if (!own && !startsWith(r.error, refused))
                        wrong.push_back(what + (r.error.empty() ? "accepted" : r.error));
                    pairs += own ? 0 : 1;
                }
            }
        }
    }
    EXPECT_GT(pairs, 500u);
    std::string list;
    for (const std::string& w : wrong)
        list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << pairs << " calls:\n" << list;
    EXPECT_EQ(h.run("print([1, 2].len());").printed, "2");
}

// The check reads `this` as the method sees it: after a bound environment has taken its place.
TEST(BaseLibTest, ABoundEnvironmentIsCheckedAsThis) {
    ScriptHarness h;
    const ScriptRun r = h.run("var len = [].len.bindenv({}); print(len.call([1, 2]));");
    EXPECT_EQ(r.printed, "");
    EXPECT_TRUE(startsWith(r.error, "parameter 0 has an invalid type")) << r.error;
    EXPECT_EQ(
        h.run("var f = [].sort; try { f(function(a, b) { return 0; }); } catch (e) { print(e); }").printed,
        "parameter 0 has an invalid type 'table' ; expected: 'array'");
}

// A thread's refusal of a call in the wrong status is the caller's error, with the thread's text.
TEST(BaseLibTest, AThreadsRefusalIsRaisedWithItsOwnText) {
    ScriptHarness h;
    const ScriptRun r = h.run("var t = newthread(function() { return 0; });\n"
                              "try { [].len.call(5); } catch (e) {}\n"
                              "try { t.wakeup(); } catch (e) { print(e); }");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "cannot wakeup a thread that is not suspended");
}

} // namespace
} // namespace base_lib_test
} // namespace halvo::script::test

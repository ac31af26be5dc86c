// One table names every object type: `typeof`, the engine's messages and the binding layer's
// argument errors all read it, and a type word with unusual flags is named by its raw type bit.

#include "ScriptHarness.h"

#include "script/TypeNames.h"

#include <gtest/gtest.h>

#include <string>

namespace halvo::script::test {
namespace type_names_test {
namespace {

TEST(TypeNamesTest, EveryRawTypeHasItsNameWhateverItsFlags) {
    for (const TypeName& known : kTypeNames) {
        EXPECT_STREQ(typeNameOf(known.type), known.name);
        const auto raw = static_cast<SQObjectType>(_RAW_TYPE(static_cast<uint32_t>(known.type)));
        EXPECT_STREQ(typeNameOf(raw), known.name) << known.name;
        const auto flagged = static_cast<SQObjectType>(static_cast<uint32_t>(raw) | 0x40000000u);
        EXPECT_STREQ(typeNameOf(flagged), known.name) << known.name;
    }
    EXPECT_STREQ(typeNameOf(static_cast<SQObjectType>(0x00800000)), "unknown");
    EXPECT_STREQ(typeNameOf(static_cast<SQObjectType>(0)), "unknown");
}

// What scripts see through typeof is the table's name of the value's type.
TEST(TypeNamesTest, TypeofAgreesWithTheTable) {
    struct Case {
        const char* expression;
        SQObjectType type;
    };
    const Case cases[] = {
        {"null", OT_NULL},
        {"1", OT_INTEGER},
        {"1.5", OT_FLOAT},
        {"true", OT_BOOL},
        {"\"s\"", OT_STRING},
        {"{}", OT_TABLE},
        {"[]", OT_ARRAY},
        {"function() {}", OT_CLOSURE},
        {"print", OT_NATIVECLOSURE},
        {"(function() { yield 1; })()", OT_GENERATOR},
        {"newthread(print)", OT_THREAD},
        {"class {}", OT_CLASS},
        {"(class {})()", OT_INSTANCE},
        {"{}.weakref()", OT_WEAKREF},
    };
    for (const Case& c : cases) {
        ScriptHarness h;
        const ScriptRun r = h.run(std::string("print(typeof (") + c.expression + "));");
        EXPECT_EQ(r.printed, typeNameOf(c.type)) << c.expression << " " << r.error << r.compileError;
    }
}

} // namespace
} // namespace type_names_test
} // namespace halvo::script::test

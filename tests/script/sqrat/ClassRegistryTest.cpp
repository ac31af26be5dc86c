#include "SqratHarness.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/ClassRegistry.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/RootTable.h"

#include <gtest/gtest.h>

#include <string>

namespace Sqrat::test {
namespace class_registry_test {
namespace {

struct Gadget {
    static inline int live = 0;
    int size = 1;
    Gadget() { ++live; }
    Gadget(const Gadget& other) : size(other.size) { ++live; }
    ~Gadget() { --live; }
    int twice() const { return size * 2; }
};

// Binds Gadget in `v` with one member; a second engine's binding must not see this one's.
void bindGadget(HSQUIRRELVM v, const char* member) {
    Class<Gadget> gadget(v, "Gadget");
    gadget.Func(member, &Gadget::twice);
    RootTable(v).Bind("Gadget", gadget);
}

bool isBound(HSQUIRRELVM v) {
    const SQInteger top = sq_gettop(v);
    const bool bound = ClassRegistry::pushClass(v, ClassType<Gadget>::tag());
    sq_settop(v, top);
    return bound;
}

TEST(ClassRegistryTest, EachEngineKeepsItsOwnClasses) {
    SqratHarness first;
    SqratHarness second;
    bindGadget(first.vm(), "twice");
    EXPECT_TRUE(isBound(first.vm()));
    EXPECT_FALSE(isBound(second.vm()));
    bindGadget(second.vm(), "double");
    EXPECT_EQ(first.eval<int>("Gadget().twice()"), 2);
    EXPECT_EQ(second.eval<int>("Gadget().double()"), 2);
    EXPECT_EQ(first.errorOf("Gadget().double();"), "the index 'double' does not exist");
    // A C++ object pushed into an engine that never bound its class is refused, not misfiled.
    SqratHarness third;
    Gadget host;
    EXPECT_THROW(RootTable(third.vm()).SetInstance("gadget", &host), Exception);
    EXPECT_EQ(sq_gettop(third.vm()), 0);
    RootTable(third.vm()).Func("make", []() { return Gadget(); });
    EXPECT_EQ(third.errorOf("make();"), "The class of this object is not bound in this engine");
}

TEST(ClassRegistryTest, AnEngineOpenedWhereAClosedOneLayStartsClean) {
    // The engine allocates with the global allocator, which hands a freed block of the same size
    // straight back; try a few times (a sanitizer's quarantine may never reuse it). Each round checks
    // the new engine is clean either way.
    constexpr int kAttempts = 16;
    bool reused = false;
    for (int attempt = 0; attempt < kAttempts && !reused; ++attempt) {
        HSQUIRRELVM closed = sq_open(1024, 0, 0);
        ASSERT_NE(closed, nullptr);
        bindGadget(closed, "twice");
        ASSERT_TRUE(isBound(closed));
        sq_close(closed);
        HSQUIRRELVM v = sq_open(1024, 0, 0);
        ASSERT_NE(v, nullptr);
        reused = v == closed;
        EXPECT_FALSE(isBound(v));
        // Binding again builds a fresh class with only the new members.
        bindGadget(v, "double");
        const std::string source = "::a := Gadget().double(); ::b := (\"twice\" in Gadget);";
        ASSERT_TRUE(SQ_SUCCEEDED(
            sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), "t", SQTrue)));
        sq_pushroottable(v);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse)));
        sq_settop(v, 0);
        sq_pushroottable(v);
        sq_pushstring(v, "b", -1);
        sq_get(v, -2);
        SQBool hasOld = SQTrue;
        sq_getbool(v, -1, &hasOld);
        EXPECT_EQ(hasOld, SQFalse);
        sq_settop(v, 0);
        sq_close(v);
    }
    RecordProperty("address_reused", reused ? "yes" : "no");
    EXPECT_EQ(Gadget::live, 0);
}

} // namespace
} // namespace class_registry_test
} // namespace Sqrat::test

#include "platform/ModuleResources.h"
#include "common/utils/ModuleObject.h"

#include <gtest/gtest.h>

#include <string>

namespace module_resources_test {

namespace {

using halvo::utils::ModuleObject;
using platform::ModuleResources;

std::string order;

template <char Name> void record() noexcept {
    order += Name;
}

class ModuleResourcesTest : public testing::Test {
  protected:
    // Whatever earlier tests of this process registered is ended first.
    void SetUp() override {
        ModuleResources::endAll();
        order.clear();
    }
};

TEST_F(ModuleResourcesTest, EndsEveryObjectOnceNewestFirst) {
    EXPECT_TRUE(ModuleResources::endAtModuleExit(&record<'a'>));
    EXPECT_TRUE(ModuleResources::endAtModuleExit(&record<'b'>));
    EXPECT_TRUE(ModuleResources::endAtModuleExit(&record<'a'>)); // already waiting: not twice
    EXPECT_TRUE(ModuleResources::endAtModuleExit(&record<'c'>));
    EXPECT_FALSE(ModuleResources::endAtModuleExit(nullptr));
    EXPECT_EQ(ModuleResources::endAll(), 3);
    EXPECT_EQ(order, "cba");
    EXPECT_EQ(ModuleResources::endAll(), 0); // the list was emptied
    EXPECT_EQ(order, "cba");
}

// A module entered again after its exit registers again.
TEST_F(ModuleResourcesTest, AnObjectMadeAgainAfterTheEndIsEndedAgain) {
    ModuleResources::endAtModuleExit(&record<'a'>);
    ModuleResources::endAll();
    ModuleResources::endAtModuleExit(&record<'a'>);
    ModuleResources::endAll();
    EXPECT_EQ(order, "aa");
}

struct Counted {
    explicit Counted(int v) : value(v) { ++living; }
    ~Counted() { --living; }
    int value;
    static inline int living = 0;
};

ModuleObject<Counted>& countedHolder() {
    static ModuleObject<Counted> holder;
    return holder;
}

Counted& counted() {
    return countedHolder().get([]() noexcept { countedHolder().end(); }, 7);
}

TEST_F(ModuleResourcesTest, AModuleObjectLivesFromItsFirstUseToTheModuleExit) {
    EXPECT_EQ(Counted::living, 0);
    Counted& first = counted();
    EXPECT_EQ(first.value, 7);
    EXPECT_EQ(&counted(), &first); // one per process
    EXPECT_EQ(Counted::living, 1);
    EXPECT_EQ(ModuleResources::endAll(), 1);
    EXPECT_EQ(Counted::living, 0);
    counted(); // made again, and registered again
    EXPECT_EQ(Counted::living, 1);
    EXPECT_EQ(ModuleResources::endAll(), 1);
    EXPECT_EQ(Counted::living, 0);
}

} // namespace

} // namespace module_resources_test

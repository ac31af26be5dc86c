// The module's lifetime on one thread: entries are counted, only the last exit ends the module's
// objects and only when no instance is left, and an exit without an entry is refused. (Two threads:
// the module lifetime and module threads tests of the VST 3 adapter.)

#include "platform/ModuleLifetime.h"
#include "platform/ModuleResources.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace module_lifetime_test {

namespace {

using platform::ModuleLifetime;

std::string hooks;

void recordEnd() noexcept {
    hooks += 'E';
}

bool firstEntry(void*) {
    hooks += 'I';
    return true;
}

bool failingFirstEntry(void*) {
    hooks += 'F';
    return false;
}

bool throwingFirstEntry(void*) {
    hooks += 'T';
    throw std::runtime_error("no memory for the module");
}

bool lastExit() {
    hooks += 'D';
    return true;
}

// One step of a host: enter (or enter with a first entry that answers false or throws), exit, make
// or drop an instance; the answer expected from enter and exit.
enum class Step { Enter, FailedEnter, ThrowingEnter, Exit, Make, Drop };

struct Case {
    const char* name;
    std::vector<std::pair<Step, bool>> steps;
    // What ran: I the first entry's hook (F and T when it fails), E the module's objects ended, D the
    // last exit's hook.
    const char* hooks;
};

const Case kCases[] = {
    {"OneEntry", {{Step::Enter, true}, {Step::Exit, true}}, "IED"},
    {"NestedEntries",
     {{Step::Enter, true}, {Step::Enter, true}, {Step::Exit, true}, {Step::Exit, true}},
     "IED"},
    {"ExitWithoutEntry", {{Step::Exit, false}}, ""},
    {"InstanceAliveAtTheLastExit",
     {{Step::Enter, true}, {Step::Make, true}, {Step::Exit, true}, {Step::Drop, true}},
     "ID"},
    {"EndedByTheNextRoundOnceTheInstanceIsGone",
     {{Step::Enter, true},
      {Step::Make, true},
      {Step::Exit, true},
      {Step::Drop, true},
      {Step::Enter, true},
      {Step::Exit, true}},
     "IDIED"},
    {"FailedFirstEntryIsNotCounted",
     {{Step::FailedEnter, false},
      {Step::Exit, false},
      {Step::ThrowingEnter, false},
      {Step::Exit, false},
      {Step::Enter, true},
      {Step::Exit, true}},
     "FTIED"},
};

class ModuleLifetimeTest : public testing::TestWithParam<Case> {};

TEST_P(ModuleLifetimeTest, OnlyTheLastExitWithNoInstanceEndsTheModulesObjects) {
    platform::ModuleResources::endAll();
    hooks.clear();
    std::optional<ModuleLifetime::Instance> instance;
    for (const auto& [step, expected] : GetParam().steps) {
        // Every round registers what it makes, as the module's objects do on first use.
        platform::ModuleResources::endAtModuleExit(&recordEnd);
        switch (step) {
        case Step::Enter:
            EXPECT_EQ(ModuleLifetime::enter(&firstEntry, nullptr), expected);
            break;
        case Step::FailedEnter:
            EXPECT_EQ(ModuleLifetime::enter(&failingFirstEntry, nullptr), expected);
            break;
        case Step::ThrowingEnter:
            EXPECT_THROW(ModuleLifetime::enter(&throwingFirstEntry, nullptr), std::runtime_error);
            break;
        case Step::Exit:
            EXPECT_EQ(ModuleLifetime::exit(&lastExit), expected);
            break;
        case Step::Make:
            instance.emplace();
            break;
        case Step::Drop:
            instance.reset();
            break;
        }
    }
    EXPECT_EQ(hooks, GetParam().hooks);
    EXPECT_EQ(ModuleLifetime::instanceCount(), 0);
    EXPECT_EQ(ModuleLifetime::waitingCount(), 0);
    platform::ModuleResources::endAll();
}

INSTANTIATE_TEST_SUITE_P(Rounds, ModuleLifetimeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace

} // namespace module_lifetime_test

// The reverb's module as hosts enter, use and leave it through its entry points and its factory.
//
// Two host threads: one makes the module's last exit while the other enters and makes an instance.
// The exit's end of the process-wide objects is held open, by an end function registered last (so
// run first), until the entering thread is seen waiting for it, or, were it not held off, until
// its instance is active. That instance then plays: under AddressSanitizer a block on pools the
// exit ended ends the process with a report.
//
// A host that calls exit() with an instance active: the process's static destructors run while the
// instance's threads go on. An exit handler registered before the instance holds the exit open,
// after the statics made since are destroyed, until the settings cache's thread has refreshed
// again (one period, a second, after its first refresh). A thread that reads a destroyed static
// ends the child process with a report.

#include "ReverbScenarioSupport.h"

#include "platform/ModuleLifetime.h"
#include "platform/ModuleResources.h"
#include "support/PollUntil.h"
#include "support/Vst3FactoryEffect.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3ModuleEntry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace vst3_module_lifetime_test {

using namespace halvo::test;
using namespace halvo::test::reverb_scenario;
using platform::ModuleLifetime;

constexpr int kBlocksToTheHall = 40; // 0.46 s
constexpr float kInputLevel = 0.25f;
// The recordings' rate: chains are built without converting their impulses.
constexpr double kPackRate = 44100.0;

// Offline, so that the first chain plays as soon as it is built.
bool activate(Vst3FactoryEffect& effect) {
    return effect.activate(kBlock, kPackRate, Steinberg::Vst::kOffline);
}

// Fed blocks until its output sounds: at the default Dry/Wet of 100 % only the hall can.
bool playsTheHall(Vst3FactoryEffect& effect) {
    for (int block = 0; block < kBlocksToTheHall; ++block) {
        if (!effect.process(kInputLevel))
            return false;
        if (energyOf(effect.left, 0, effect.left.size()) > 0.0)
            return true;
    }
    return false;
}

std::atomic<bool> endHeldOpen{false};
std::atomic<bool> enteringInstanceActive{false};

void holdTheEndOpen() noexcept {
    endHeldOpen.store(true);
    pollUntil([] { return ModuleLifetime::waitingCount() > 0 || enteringInstanceActive.load(); });
}

class Vst3ModuleLifetimeTest : public ReverbScenarioTest {};

TEST_F(Vst3ModuleLifetimeTest, AnEntryDuringTheLastExitWaitsAndPlaysOnObjectsMadeAfterIt) {
    endHeldOpen.store(false);
    enteringInstanceActive.store(false);
    // A first round makes the engine's pools.
    ASSERT_TRUE(ModuleEntry(nullptr));
    Steinberg::IPluginFactory* factory = GetPluginFactory();
    {
        Vst3FactoryEffect first(*factory);
        ASSERT_TRUE(activate(first));
        ASSERT_TRUE(first.process(kInputLevel));
    }
    factory->release();

    ASSERT_TRUE(platform::ModuleResources::endAtModuleExit(&holdTheEndOpen));
    std::atomic<bool> exited{false};
    std::thread exiting([&] { exited.store(ModuleExit()); });
    if (!pollUntil([] { return endHeldOpen.load(); })) {
        exiting.join();
        FAIL() << "the last exit ended nothing";
    }

    EXPECT_TRUE(ModuleEntry(nullptr));
    factory = GetPluginFactory();
    {
        Vst3FactoryEffect second(*factory);
        const bool active = activate(second);
        enteringInstanceActive.store(true);
        exiting.join();
        EXPECT_TRUE(exited.load());
        ASSERT_TRUE(active);
        EXPECT_TRUE(playsTheHall(second));
        EXPECT_TRUE(second.release());
    }
    factory->release();
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(ModuleLifetime::instanceCount(), 0);
}

// The kernel's name of the settings cache's thread, cut to 15 characters, once it has refreshed.
constexpr const char* kRefreshedName = "com.halvo.brivo";
std::filesystem::path refreshThreadName;

std::string readName(const std::filesystem::path& comm) {
    std::string name;
    std::getline(std::ifstream(comm), name);
    return name;
}

bool findRefreshThread() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        if (readName(task.path() / "comm") == kRefreshedName) {
            refreshThreadName = task.path() / "comm";
            return true;
        }
    return false;
}

// Run by exit() after the destructors of every static made since it was registered.
void holdTheExitUntilARefresh() {
    std::ofstream(refreshThreadName) << "held";
    pollUntil([] { return readName(refreshThreadName) == kRefreshedName; });
}

Vst3FactoryEffect* activeAtExit = nullptr;

[[noreturn]] void exitWithAnInstanceActive() {
    std::atexit(&holdTheExitUntilARefresh);
    ModuleEntry(nullptr);
    activeAtExit = new Vst3FactoryEffect(*GetPluginFactory());
    if (!activeAtExit->activate(kBlock, kPackRate))
        std::_Exit(2);
    // The first refresh, one period after the instance was made, makes whatever it keeps.
    if (!pollUntil(&findRefreshThread))
        std::_Exit(3);
    std::exit(0);
}

TEST(Vst3ModuleProcessExitTest, AProcessExitingWithAnInstanceActiveEndsCleanly) {
    const FolderRootOverride folders;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWithAnInstanceActive(), testing::ExitedWithCode(0), "");
}

} // namespace vst3_module_lifetime_test

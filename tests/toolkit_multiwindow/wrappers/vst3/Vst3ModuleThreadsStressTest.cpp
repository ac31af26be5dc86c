// Two host threads each load the product's bundle in a loop, as a scan on a worker thread does while
// the main thread opens and closes the plug-in: dlopen, ModuleEntry, one effect activated and fed 1
// to 8 blocks, its release, ModuleExit, dlclose. Whichever exit is the last ends the module's
// process-wide objects while the other thread may be entering and making an instance: every step
// must answer as a host expects, and the sanitizers must see no use of what an exit ended and no
// race. Skipped when the bundle was not built.

#include "support/LoadedVst3Module.h"
#include "support/TestFolder.h"
#include "support/Vst3FactoryEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#ifndef HALVO_PRODUCT_BUNDLE_BINARY
#error "HALVO_PRODUCT_BUNDLE_BINARY must name the product bundle's module binary"
#endif

namespace vst3_module_threads_stress_test {
namespace {

using halvo::test::LoadedVst3Module;
using halvo::test::Vst3FactoryEffect;

constexpr int kRoundsPerThread = 100;
constexpr Steinberg::int32 kFrames = 256;
constexpr int kMostBlocks = 8;
// The recordings' rate: chains are built without converting their impulses.
constexpr double kPackRate = 44100.0;

// One round; empty when every step answered as a host expects, else the step that did not.
std::string oneRound(const std::filesystem::path& path, int blocks) {
    LoadedVst3Module module(path);
    if (!module.usable())
        return "load";
    if (!module.entry(module.library))
        return "ModuleEntry";
    Steinberg::IPluginFactory* factory = module.getFactory();
    if (factory == nullptr)
        return "GetPluginFactory";
    std::string failed;
    {
        Vst3FactoryEffect effect(*factory);
        if (!effect.activate(kFrames, kPackRate))
            failed = "activate";
        for (int block = 0; block < blocks && failed.empty(); ++block)
            if (!effect.process(0.25f) || !std::isfinite(effect.left.back()))
                failed = "process";
        if (!effect.release() && failed.empty())
            failed = "release";
    }
    factory->release();
    if (!module.exit() && failed.empty())
        failed = "ModuleExit";
    if (!module.unload() && failed.empty())
        failed = "dlclose";
    return failed;
}

TEST(Vst3ModuleThreadsStressTest, TwoThreadsLoadingTheModuleInALoopEachGetAWorkingRound) {
    const std::filesystem::path path = HALVO_PRODUCT_BUNDLE_BINARY;
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "bundle not built: " << path;
    // A folder root without the init preset, whose reading takes most of a round under the
    // sanitizers: the engine still makes its pools, builds a chain on the loader and retires it
    // through the deleter.
    halvo::test::FolderRootOverride folders;

    std::atomic<int> failedRounds{0};
    std::string firstFailure[2];
    const auto host = [&](int index) {
        std::mt19937 random(static_cast<unsigned>(17 + index));
        std::uniform_int_distribution<int> blocks(1, kMostBlocks);
        for (int round = 0; round < kRoundsPerThread; ++round) {
            const std::string failed = oneRound(path, blocks(random));
            if (failed.empty())
                continue;
            if (firstFailure[index].empty())
                firstFailure[index] = "round " + std::to_string(round) + ": " + failed;
            failedRounds.fetch_add(1);
        }
    };
    std::thread worker(host, 1);
    host(0);
    worker.join();
    EXPECT_EQ(failedRounds.load(), 0) << firstFailure[0] << " " << firstFailure[1];
}

} // namespace
} // namespace vst3_module_threads_stress_test

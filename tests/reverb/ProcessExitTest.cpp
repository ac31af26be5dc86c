// A host may exit without destroying its plug-ins while a loader thread is still building a chain.
// The static data such a build reads (measurement noise, resampler prototype, transform plans)
// must outlive it: here a build waits, at its first checkpoint, for an exit handler that runs only
// after every static made since has been destroyed (handlers run in reverse order of
// registration), and then resamples, convolves and measures. Under AddressSanitizer a build that
// reads destroyed data ends the child process with a report instead of exit code 0.

#include "ChainTestSupport.h"

#include "reverb/PositionChainBuilder.h"
#include "reverb/PositionProcessorChain.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace halvo::test {
namespace process_exit_test {
namespace {

using namespace tarrow::audioprocessor;

constexpr int kBlock = 256;
// Not the pack's rate, so that the build resamples.
constexpr double kSampleRate = 48000.0;

std::atomic<bool> reachedCheckpoint{false};
std::atomic<bool> exitUnderWay{false};
std::thread* builder = nullptr;

// Holds the build at its first checkpoint until the exit is under way.
struct WaitForTheExit final : BuildObserver {
    void checkpoint(int number) override {
        if (number != 0)
            return;
        reachedCheckpoint.store(true);
        while (!exitUnderWay.load())
            std::this_thread::yield();
    }
};

// Registered before the first build: runs after the statics the builds made are gone.
void releaseAndJoinBuilder() {
    exitUnderWay.store(true);
    if (builder != nullptr) {
        builder->join();
        delete builder;
    }
}

[[noreturn]] void exitWhileABuildWaits() {
    // Made before the handler is registered, so that they outlive it.
    static LoadedPack pack(completeWriter().write());
    static ChainLiveValues live;
    static PositionChainContext context;
    static WaitForTheExit observer;
    context.config = {Toolkit::SpeakerLayout::Stereo, Toolkit::SpeakerLayout::Stereo, kBlock, kSampleRate};
    context.blockSize = kBlock;
    context.pack = pack.pack;
    context.live = &live;
    std::atexit(&releaseAndJoinBuilder);

    // The first build makes the process-wide data, after the handler.
    static const std::atomic<bool> notCancelled{false};
    delete buildPositionChain(context, stereoDescription(0), notCancelled);

    context.observer = &observer;
    builder = new std::thread([] { delete buildPositionChain(context, stereoDescription(0), notCancelled); });
    while (!reachedCheckpoint.load())
        std::this_thread::yield();
    std::exit(0);
}

TEST(ProcessExitTest, ABuildStillRunningAsTheProcessExitsFindsItsDataAlive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exitWhileABuildWaits(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace process_exit_test
} // namespace halvo::test

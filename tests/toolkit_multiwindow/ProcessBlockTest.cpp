// The block entry: pass-through before start and while the configuration lock is held, parameter
// changes reaching the bound floats, over-long blocks, denormal flushing, MIDI order and host time.

#include "RecordingObserver.h"
#include "TestPlugin.h"

#include "platform/GuiThread.h"
#include "support/PollUntil.h"
#include "toolkit_multiwindow/ParameterRegistry.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <limits>
#include <numeric>
#include <vector>

namespace process_block_test {

namespace {

using halvo::test::makeTestPlugin;
using halvo::test::RecordingObserver;
using halvo::test::TestPlugin;
namespace Layout = Toolkit::SpeakerLayout;

// Two input and two output channels of one length, with a ramp on the inputs.
struct Block {
    explicit Block(int frames) : in0(frames), in1(frames), out0(frames, 9.0f), out1(frames, 9.0f) {
        std::iota(in0.begin(), in0.end(), 1.0f);
        std::iota(in1.begin(), in1.end(), 101.0f);
    }
    float** inputs() { return inputPointers; }
    float** outputs() { return outputPointers; }
    int frames() const { return static_cast<int>(in0.size()); }

    std::vector<float> in0, in1, out0, out1;
    float* inputPointers[2] = {in0.data(), in1.data()};
    float* outputPointers[2] = {out0.data(), out1.data()};
};

std::vector<float> scaled(const std::vector<float>& values, float gain) {
    std::vector<float> result(values);
    for (float& v : result)
        v *= gain;
    return result;
}

class ProcessBlockTest : public testing::Test {
  protected:
    void SetUp() override {
        Toolkit::setGuiThread();
        plugin->setSampleRate(48000.0f);
        plugin->setBlockSize(64);
    }

    void process(Block& block) { plugin->process(block.inputs(), block.outputs(), block.frames()); }

    halvo::test::PluginPtr plugin = makeTestPlugin();
};

TEST_F(ProcessBlockTest, BeforeStartBlocksPassThroughAndChangesWaitForTheFirstProcessedBlock) {
    plugin->setupChannelConfig3D(Layout::Mono, Layout::Stereo, 1);
    plugin->setParameterMappedValue(TestPlugin::kGain, 2.0f);
    Block block(16);
    process(block);
    EXPECT_EQ(plugin->processCount, 0);
    EXPECT_EQ(block.out0, block.in0);
    EXPECT_EQ(block.out1, std::vector<float>(16, 0.0f)); // one input: the second output is silent
    EXPECT_EQ(plugin->boundGain(), 0.5f);

    plugin->start();
    process(block);
    EXPECT_EQ(plugin->processCount, 1);
    EXPECT_EQ(plugin->boundGain(), 2.0f);
    EXPECT_EQ(block.out0, scaled(block.in0, 2.0f));
    EXPECT_EQ(block.out1, scaled(block.in0, 2.0f));
}

TEST_F(ProcessBlockTest, ABlockWithoutChangesLeavesTheBoundFloatsAlone) {
    plugin->start();
    Block block(8);
    plugin->setParameterMappedValue(TestPlugin::kGain, 0.5f); // equal: nothing queued
    plugin->setBoundGainDirectly(0.75f);
    process(block);
    EXPECT_EQ(plugin->boundGain(), 0.75f);
    EXPECT_EQ(block.out0, scaled(block.in0, 0.75f));
}

TEST_F(ProcessBlockTest, BypassIsWrittenOnceAndItsFlagSetOnce) {
    RecordingObserver adapter;
    plugin->addObserver(&adapter, Toolkit::ParameterValueChanged);
    plugin->start();
    plugin->setParameterValue(TestPlugin::kBypass, 1.0f);
    plugin->setParameterValue(TestPlugin::kBypass, 1.0f);
    EXPECT_EQ(adapter.count(Toolkit::ParameterValueChanged), 1);

    Block block(8);
    process(block);
    EXPECT_EQ(plugin->boundBypass(), 1.0f);
    EXPECT_TRUE(plugin->bypassFlag());
    plugin->clearBypassFlag();
    process(block);
    EXPECT_FALSE(plugin->bypassFlag());
    plugin->removeObserver(&adapter, -1);
}

TEST_F(ProcessBlockTest, BlocksPassThroughWhileAnotherThreadHoldsTheConfigurationLock) {
    plugin->start();
    plugin->setParameterMappedValue(TestPlugin::kGain, 1.5f);
    Block block(16);
    bool passedThrough = false;
    // setState holds the lock for the whole load; a block arriving meanwhile on the audio thread
    // must not wait and must not reach the plug-in.
    plugin->onLoadCustom = [&] {
        std::async(std::launch::async, [&] { process(block); }).get();
        passedThrough = plugin->processCount == 0 && block.out0 == block.in0 && block.out1 == block.in1;
    };
    const std::string chunk = R"({"data":{"custom":{}},"version":0})";
    EXPECT_TRUE(plugin->setState(chunk.data(), static_cast<int>(chunk.size())));
    EXPECT_TRUE(passedThrough);

    // The change queued before the load waited and arrives with the next processed block.
    plugin->onLoadCustom = nullptr;
    process(block);
    EXPECT_EQ(plugin->processCount, 1);
    EXPECT_EQ(plugin->boundGain(), 1.5f);
}

TEST_F(ProcessBlockTest, AnOfflineBlockDuringAStateLoadWaitsForItAndIsProcessed) {
    plugin->start();
    plugin->setParameterMappedValue(TestPlugin::kGain, 1.5f);
    Block block(16);
    bool offlineDuringLoad = true;
    bool offlineInBlock = false;
    plugin->onProcess = [&] { offlineInBlock = plugin->isOffline(); };
    // Adapters set the offline flag from the audio thread with every block. An offline block that
    // arrives during a state load waits for it (an export never skips the plug-in), and the flag
    // does not change under the load.
    std::future<void> audio;
    plugin->onLoadCustom = [&] {
        audio = std::async(std::launch::async, [&] {
            plugin->setOffline(true);
            process(block);
        });
        // The load's own hold and the block waiting for it.
        ASSERT_TRUE(halvo::test::pollUntil([&] { return plugin->configurationLockCount() >= 2; }));
        offlineDuringLoad = plugin->isOffline();
        EXPECT_EQ(plugin->processCount, 0);
    };
    const std::string chunk = R"({"data":{"custom":{}},"version":0})";
    EXPECT_TRUE(plugin->setState(chunk.data(), static_cast<int>(chunk.size())));
    audio.get();
    EXPECT_FALSE(offlineDuringLoad);
    EXPECT_EQ(plugin->processCount, 1);
    EXPECT_TRUE(offlineInBlock);
    EXPECT_TRUE(plugin->isOffline());
    EXPECT_EQ(block.out0, scaled(block.in0, 1.5f));
    plugin->onProcess = nullptr;

    // The thread that holds the lock changes it at once; the last request wins.
    plugin->onLoadCustom = [&] {
        plugin->setOffline(false);
        offlineDuringLoad = plugin->isOffline();
    };
    EXPECT_TRUE(plugin->setState(chunk.data(), static_cast<int>(chunk.size())));
    EXPECT_FALSE(offlineDuringLoad);
    EXPECT_FALSE(plugin->isOffline());
}

TEST_F(ProcessBlockTest, TheThreadThatHoldsTheLockStillProcesses) {
    plugin->start();
    Block block(8);
    plugin->onLoadCustom = [&] { process(block); };
    const std::string chunk = R"({"data":{"custom":{}},"version":0})";
    EXPECT_TRUE(plugin->setState(chunk.data(), static_cast<int>(chunk.size())));
    EXPECT_EQ(plugin->processCount, 1);
}

// The framework is the one place a host's block is cut: at the host's block size, at most the
// plug-in's largest piece, whole when neither limits it.
TEST_F(ProcessBlockTest, ABlockLongerThanThePieceLengthIsProcessedInPieces) {
    struct Case {
        int blockSize;
        int largestPiece;
        int frames;
        int pieces;
        int longest;
    };
    for (const Case c : {Case{64, 0, 64 * 3 + 5, 4, 64}, Case{64, 40, 130, 4, 40}, Case{64, 100, 130, 3, 64},
                         Case{0, 100, 250, 3, 100}, Case{0, 0, 250, 1, 250}}) {
        SCOPED_TRACE(::testing::Message() << "block size " << c.blockSize << ", largest piece " << c.largestPiece);
        halvo::test::PluginPtr cut = makeTestPlugin();
        cut->setSampleRate(48000.0f);
        cut->setBlockSize(c.blockSize);
        cut->largestPiece = c.largestPiece;
        ASSERT_TRUE(cut->start());
        Block block(c.frames);
        cut->process(block.inputs(), block.outputs(), block.frames());
        EXPECT_EQ(cut->processCount, c.pieces);
        EXPECT_EQ(cut->largestBlock, c.longest);
        EXPECT_EQ(cut->violations, 0);
        EXPECT_EQ(block.out0, scaled(block.in0, 0.5f));
        EXPECT_EQ(block.out1, scaled(block.in1, 0.5f));
    }

    // In place as well.
    plugin->start();
    Block inPlace(130);
    float* same[] = {inPlace.in0.data(), inPlace.in1.data()};
    const std::vector<float> expected = scaled(inPlace.in0, 0.5f);
    plugin->process(same, same, inPlace.frames());
    EXPECT_EQ(plugin->largestBlock, 64);
    EXPECT_EQ(inPlace.in0, expected);
}

TEST_F(ProcessBlockTest, EmptyAndNegativeBlocksTouchNoSample) {
    plugin->start();
    Block block(4);
    plugin->process(block.inputs(), block.outputs(), 0);
    plugin->process(block.inputs(), block.outputs(), -7);
    EXPECT_EQ(block.out0, std::vector<float>(4, 9.0f));
    EXPECT_EQ(plugin->largestBlock, 0);
    plugin->process(nullptr, nullptr, 4);
}

TEST_F(ProcessBlockTest, DenormalsAreFlushedAroundThePluginAndRestoredAfter) {
    plugin->start();
    Block block(4);
    process(block);
    EXPECT_TRUE(plugin->flushedDenormals);
    volatile float tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_NE(tiny * 1.0f, 0.0f);

    plugin->setFlushDenormals(false);
    process(block);
    EXPECT_FALSE(plugin->flushedDenormals);
}

TEST_F(ProcessBlockTest, HostTimeIsAskedAtMostOncePerBlockAndZeroedWithoutAnAdapter) {
    RecordingObserver adapter;
    adapter.onNotify = [](int, void* data) {
        static_cast<Toolkit::HostTimeInfo*>(data)->tempo = 120.0;
        return true;
    };
    plugin->start();
    int asked = 0;
    plugin->onProcess = [&] {
        plugin->getHostTimeInfo();
        asked = adapter.count(Toolkit::HostTimeInfoRequest);
        EXPECT_EQ(plugin->getHostTimeInfo()->tempo, 120.0);
    };
    plugin->addObserver(&adapter, Toolkit::HostTimeInfoRequest);
    Block block(4);
    process(block);
    EXPECT_EQ(asked, 1);
    process(block);
    EXPECT_EQ(adapter.count(Toolkit::HostTimeInfoRequest), 2);

    // A removed adapter answers no more: the record is zeros, not the last block's transport.
    plugin->removeObserver(&adapter, -1);
    plugin->onProcess = [&] { EXPECT_EQ(plugin->getHostTimeInfo()->tempo, 0.0); };
    process(block);
}

Toolkit::MidiEvent noteAt(int offset, std::uint8_t pitch) {
    Toolkit::MidiEvent event{};
    event.kind = Toolkit::MidiEvent::ShortMessage;
    event.sampleOffset = offset;
    event.shortMessage.status = 0x90;
    event.shortMessage.data1 = pitch;
    return event;
}

TEST_F(ProcessBlockTest, MidiInputIsSortedStablyForTheBlockAndEmptiedAfter) {
    auto midi = makeTestPlugin(1);
    midi->setBlockSize(64);
    midi->start();
    const Toolkit::MidiEvent events[] = {noteAt(5, 1), noteAt(2, 2), noteAt(5, 3), noteAt(0, 4),
                                         noteAt(2, 5)};
    midi->addMidiInputEvents(events, 3);
    midi->addMidiInputEvents(events + 3, 2);
    midi->addMidiInputEvents(nullptr, 5);
    midi->addMidiInputEvents(events, -1);
    EXPECT_EQ(midi->midiInputCount(), 5u);

    Block block(4);
    midi->process(block.inputs(), block.outputs(), 4);
    std::vector<std::pair<int, int>> seen;
    for (const Toolkit::MidiEvent& event : midi->midiSeen)
        seen.emplace_back(event.sampleOffset, event.shortMessage.data1);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 4}, {2, 2}, {2, 5}, {5, 1}, {5, 3}}));
    EXPECT_EQ(midi->midiInputCount(), 0u);

    // Passed through (not started), the list is emptied as well.
    midi->stop();
    midi->addMidiInputEvents(events, 2);
    midi->process(block.inputs(), block.outputs(), 4);
    EXPECT_EQ(midi->midiInputCount(), 0u);
}

TEST_F(ProcessBlockTest, TheMidiInputListGrowsInSteps) {
    auto midi = makeTestPlugin(1);
    std::vector<Toolkit::MidiEvent> many(2500, noteAt(0, 1));
    midi->addMidiInputEvents(many.data(), static_cast<int>(many.size()));
    EXPECT_EQ(midi->midiInputCount(), 2500u);
    EXPECT_EQ(midi->midiInputCapacity(), 4096u);
}

TEST_F(ProcessBlockTest, APluginWithoutMidiInputsIgnoresEvents) {
    const Toolkit::MidiEvent event = noteAt(0, 60);
    plugin->addMidiInputEvents(&event, 1);
    EXPECT_EQ(plugin->midiInputCount(), 0u);
}

TEST_F(ProcessBlockTest, WithNoBlocksAFullQueueStillDeliversEveryValueAndNotifies) {
    RecordingObserver adapter;
    plugin->addObserver(&adapter, Toolkit::ParameterValueChanged);
    plugin->start();
    // Alternate between two parameters so that every call is a change.
    for (std::size_t i = 0; i < Toolkit::ParameterRegistry::kQueueCells; ++i)
        plugin->setParameterValue(TestPlugin::kLabel, (i % 2 == 0) ? 0.75f : 0.5f);
    plugin->setParameterMappedValue(TestPlugin::kGain, 1.25f); // given up on the full queue
    EXPECT_EQ(adapter.count(Toolkit::ParameterValueChanged),
              static_cast<int>(Toolkit::ParameterRegistry::kQueueCells) + 1);

    Block block(8);
    process(block);
    EXPECT_EQ(plugin->boundGain(), 1.25f);
    EXPECT_EQ(block.out0, scaled(block.in0, 1.25f));
    plugin->removeObserver(&adapter, -1);
}

} // namespace

} // namespace process_block_test

// The engine's kept input: what a reader copies is what was written, silence before the last
// clear, and a copy the writer may have reached again is refused, however far back it started.

#include "reverb/InputHistory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace input_history_test {

using halvo::tarrow::audioprocessor::InputHistory;

// Left and Right keep 1000 samples (their ring rounds up to 2048 with the slack), the third
// channel 100 (a ring of 256); blocks of up to 64.
constexpr int kLeft = 0;
constexpr int kRight = 1;
constexpr int kChannels = 3;
constexpr std::uint64_t kLong = 1000;
constexpr std::uint64_t kShort = 100;
constexpr int kBlock = 64;
constexpr std::uint64_t kLongRing = 2048;
constexpr std::uint64_t kShortRing = 256;

// Every sample names its position and channel, exactly in a float.
float sampleAt(std::uint64_t position, int channel) {
    return static_cast<float>(position) + 100000.0f * static_cast<float>(channel);
}

class Writer {
  public:
    explicit Writer(InputHistory& history) : history(history) {}

    // Writes blocks of the given length (the last one shorter) until count samples have gone in.
    void write(std::uint64_t count, int blockLength = kBlock) {
        std::vector<std::vector<float>> block(kChannels, std::vector<float>(static_cast<std::size_t>(kBlock)));
        std::vector<const float*> pointers;
        for (const auto& channel : block)
            pointers.push_back(channel.data());
        for (std::uint64_t done = 0; done < count;) {
            const int n = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(blockLength), count - done));
            for (int c = 0; c < kChannels; ++c)
                for (int j = 0; j < n; ++j)
                    block[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)] =
                        sampleAt(position + static_cast<std::uint64_t>(j), c);
            history.write(pointers.data(), n);
            position += static_cast<std::uint64_t>(n);
            done += static_cast<std::uint64_t>(n);
        }
    }

  private:
    InputHistory& history;
    std::uint64_t position = 0;
};

struct Copy {
    bool whole = false;
    std::vector<std::vector<float>> channels;
};

Copy readBack(const InputHistory& history, std::uint64_t from, int count) {
    Copy copy;
    copy.channels.assign(kChannels, std::vector<float>(static_cast<std::size_t>(count), -1.0f));
    std::vector<float*> pointers;
    for (auto& channel : copy.channels)
        pointers.push_back(channel.data());
    copy.whole = history.read(from, count, pointers.data());
    return copy;
}

// The first position of a channel that is not silence, for a history cleared at `cleared` with
// `written` samples in.
std::uint64_t firstHeld(int channel, std::uint64_t cleared, std::uint64_t written) {
    if (channel == kLeft || channel == kRight)
        return cleared;
    const std::uint64_t shortLength = kShortRing - 2 * kBlock;
    return std::max(cleared, written > shortLength ? written - shortLength : 0);
}

void expectSamples(const Copy& copy, std::uint64_t from, std::uint64_t cleared, std::uint64_t written) {
    for (int c = 0; c < kChannels; ++c) {
        const std::uint64_t held = firstHeld(c, cleared, written);
        const auto& channel = copy.channels[static_cast<std::size_t>(c)];
        for (std::size_t j = 0; j < channel.size(); ++j) {
            const std::uint64_t position = from + j;
            ASSERT_EQ(channel[j], position < held ? 0.0f : sampleAt(position, c))
                << "channel " << c << ", position " << position;
        }
    }
}

// A reader that starts as far back as the history reaches copies Left and Right whole, and the
// copy stays good while the writer goes on for the slack beyond the reach; then the writer may
// have reached it again, and the copy is refused. The channels with a short ring read silence
// before what they keep.
TEST(InputHistoryTest, ReachesBackItsLengthAndRefusesALappedCopy) {
    InputHistory history(kChannels, kLeft, kRight, kLong, kShort, kBlock);
    EXPECT_GE(history.reach(), kLong);
    Writer writer(history);
    writer.write(5000, 37); // ragged blocks, past several laps of each ring
    const std::uint64_t written = history.written();
    ASSERT_EQ(written, 5000u);

    const std::uint64_t from = written - history.reach();
    const int count = static_cast<int>(history.reach());
    const Copy reached = readBack(history, from, count);
    EXPECT_TRUE(reached.whole);
    expectSamples(reached, from, 0, written);

    // A block's room short of the ring, the writer cannot yet have reached the oldest sample.
    const std::uint64_t room = kLongRing - history.reach() - kBlock;
    writer.write(room);
    EXPECT_TRUE(readBack(history, from, count).whole);
    writer.write(1);
    EXPECT_FALSE(readBack(history, from, count).whole);

    // Older than the ring: overwritten long ago.
    EXPECT_FALSE(readBack(history, history.written() - kLongRing, 1).whole);
    // What the short ring no longer keeps is silence, not a refusal, as long as Left and Right are whole.
    const std::uint64_t now = history.written();
    const Copy recent = readBack(history, now - 400, 400);
    EXPECT_TRUE(recent.whole);
    expectSamples(recent, now - 400, 0, now);
}

// What came before the last clear is silence on every channel, and the clear starts a new pass,
// whose start a reader that sees the pass also sees.
TEST(InputHistoryTest, BeforeTheClearIsSilence) {
    InputHistory history(kChannels, kLeft, kRight, kLong, kShort, kBlock);
    Writer writer(history);
    EXPECT_EQ(history.pass(), 0u);
    writer.write(500);
    history.clear();
    EXPECT_EQ(history.pass(), 1u);
    EXPECT_EQ(history.clearedAt(), 500u);
    writer.write(60);

    const Copy copy = readBack(history, 400, 160);
    EXPECT_TRUE(copy.whole);
    expectSamples(copy, 400, 500, history.written());

    // A second clear with nothing written between: still a new pass.
    history.clear();
    history.clear();
    EXPECT_EQ(history.pass(), 3u);
    EXPECT_EQ(history.clearedAt(), 560u);
    const Copy cleared = readBack(history, 500, 60);
    EXPECT_TRUE(cleared.whole);
    for (const auto& channel : cleared.channels)
        EXPECT_EQ(channel, std::vector<float>(60, 0.0f));
}

} // namespace input_history_test

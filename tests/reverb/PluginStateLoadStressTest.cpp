// States loaded two hundred times on one thread while another plays in real time. A load must not
// take the audio path away: every block is finite, lined up with the reported latency and within
// 3 dB of the same blocks played without loads, and close to them sample for sample (a block that
// is not the running chain's, dry or shifted, differs by about its whole level). The two states
// alternate and differ only in the bands of a position that does not play, so both sound the
// same. The input is noise with NaNs and infinities in it. ThreadSanitizer checks what the load
// and the blocks share.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {
namespace plugin_state_load_stress_test {
namespace {

constexpr int kBlock = 256;
constexpr float kRate = 44100.0f; // the recordings' rate: no impulse is converted
constexpr int kLoads = 200;
constexpr int kBlocksPerLoad = 3;
// Offline blocks first, so that the chain plays before the real-time blocks are compared.
constexpr int kPrimeBlocks = 8;
constexpr double kLevelToleranceDb = 3.0;
// Of the reference block's RMS.
constexpr double kDifferenceTolerance = 0.1;

// Noise of 0.25 peak with a NaN and an infinity now and then.
float inputSample(std::size_t channel, std::uint64_t i) {
    if (i % 997 == 13)
        return std::numeric_limits<float>::quiet_NaN();
    if (i % 1499 == 7)
        return -std::numeric_limits<float>::infinity();
    std::uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull + channel * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    return 0.25f * (static_cast<float>(x >> 40) / static_cast<float>(1u << 24) * 2.0f - 1.0f);
}

class Player {
  public:
    explicit Player(AudioPluginBase& plugin) : plugin(plugin) {}

    // One block of the stream; its outputs are kept.
    void block() {
        for (std::size_t c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                in[c][static_cast<std::size_t>(i)] = inputSample(c, frame + static_cast<std::uint64_t>(i));
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        plugin.process(inputs, outputs, kBlock);
        for (std::size_t c = 0; c < 2; ++c)
            played[c].insert(played[c].end(), out[c].begin(), out[c].end());
        frame += kBlock;
    }

    AudioPluginBase& plugin;
    std::uint64_t frame = 0;
    std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
    std::vector<float> played[2];
};

PluginPointer primedPlugin(Player*& player, std::vector<std::unique_ptr<Player>>& players) {
    PluginPointer plugin = makePlugin();
    startPlugin(*plugin, kRate, kBlock, true);
    players.push_back(std::make_unique<Player>(*plugin));
    player = players.back().get();
    for (int b = 0; b < kPrimeBlocks; ++b)
        player->block();
    plugin->setOffline(false);
    return plugin;
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(count));
}

class PluginStateLoadStressTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_F(PluginStateLoadStressTest, BlocksPlayOnAlignedWhileStatesLoad) {
    std::vector<std::unique_ptr<Player>> players;
    Player* loaded = nullptr;
    const PluginPointer plugin = primedPlugin(loaded, players);

    // The second state: the first with switched-on bands at a position that does not play.
    const std::string first = stateOf(*plugin);
    nlohmann::json chunk = nlohmann::json::parse(first);
    nlohmann::json& custom = chunk["data"]["custom"];
    const int elsewhere = (custom["positionIndex"].get<int>() + 1) % 4;
    custom["positionBands"][std::to_string(elsewhere)] = {{"idEq1enabled", true}, {"idEq1gain", 3.0}};
    const std::string second = chunk.dump();

    std::atomic<bool> loading{true};
    std::atomic<int> loadsBegun{0};
    std::atomic<int> refused{0};
    std::thread loader([&] {
        for (int load = 0; load < kLoads; ++load) {
            loadsBegun.store(load + 1);
            if (!loadState(*plugin, load % 2 == 0 ? second : first))
                refused.fetch_add(1);
        }
        loading.store(false);
    });
    // A few blocks from the start of each load on, so that the run stays short.
    int seen = 0;
    int blocksInLoad = 0;
    while (loading.load()) {
        if (const int begun = loadsBegun.load(); begun != seen) {
            seen = begun;
            blocksInLoad = 0;
        }
        if (blocksInLoad < kBlocksPerLoad) {
            loaded->block();
            ++blocksInLoad;
        } else {
            std::this_thread::yield();
        }
    }
    loader.join();
    EXPECT_EQ(refused.load(), 0);

    Player* alone = nullptr;
    const PluginPointer reference = primedPlugin(alone, players);
    while (alone->frame < loaded->frame)
        alone->block();

    int badBlocks = 0;
    const std::size_t frames = static_cast<std::size_t>(loaded->frame);
    for (std::size_t c = 0; c < 2; ++c) {
        const auto& actual = loaded->played[c];
        const auto& expected = alone->played[c];
        for (std::size_t from = kPrimeBlocks * kBlock; from < frames; from += kBlock) {
            bool good = true;
            std::vector<float> difference(kBlock);
            for (std::size_t i = 0; i < kBlock; ++i) {
                good = good && std::isfinite(actual[from + i]);
                difference[i] = actual[from + i] - expected[from + i];
            }
            const double level = rms(expected, from, kBlock);
            const double played = rms(actual, from, kBlock);
            good = good && level > 0.0 && std::fabs(20.0 * std::log10(played / level)) <= kLevelToleranceDb &&
                   rms(difference, 0, kBlock) <= kDifferenceTolerance * level;
            if (!good && ++badBlocks <= 3)
                ADD_FAILURE() << "channel " << c << " block at frame " << from << ": level " << played
                              << " against " << level;
        }
    }
    EXPECT_EQ(badBlocks, 0);
}

} // namespace
} // namespace plugin_state_load_stress_test
} // namespace halvo::test

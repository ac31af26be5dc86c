#include "AaxTestHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace aax_chunk_fuzz_test {

using namespace halvo::test;
using namespace halvo::test::aax;

constexpr AAX_CTypeID kTlkt = 0x746C6B74;
constexpr int kMutations = 400;

// Seeded mutations of real saved state: truncated, grown, bit-flipped, empty. The size field always
// matches the bytes handed over, as a host guarantees. A refused text leaves the state as it was.
TEST(AaxChunkFuzz, MutatedStateNeverCorruptsTheInstance) {
    Scan scan;
    ASSERT_EQ(scan.result, AAX_SUCCESS);
    FakePluginKit::configure({});
    HostInstance host(*scan.effect(), *scan.effect()->Components().back(), AAX_eStemFormat_Stereo,
                      AAX_eStemFormat_Stereo);
    host.plugin().setParameterValue(0, 0.3f);
    host.plugin().setParameterValue(1, 0.6f);
    const std::vector<char> original = host.saveChunks().back().second;
    ASSERT_FALSE(original.empty());

    std::mt19937 random(20261214);
    int refused = 0;
    for (int i = 0; i < kMutations; ++i) {
        std::vector<char> bytes = original;
        switch (i % 4) {
        case 0:
            bytes.resize(std::uniform_int_distribution<std::size_t>(0, original.size() - 1)(random));
            break;
        case 1: {
            const auto extra = std::uniform_int_distribution<std::size_t>(1, 64)(random);
            for (std::size_t k = 0; k < extra; ++k)
                bytes.push_back(static_cast<char>(random()));
            break;
        }
        case 2: {
            const auto flips = std::uniform_int_distribution<int>(1, 8)(random);
            for (int k = 0; k < flips; ++k) {
                const auto at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random);
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
            }
            break;
        }
        default:
            bytes.clear();
            break;
        }
        const std::vector<char> before = host.saveChunks().back().second;
        // Whether the plug-in itself takes the text; its state is put back before the host's load.
        const bool accepted = !bytes.empty() && [&] {
            const bool ok = host.plugin().setState(bytes.data(), static_cast<int>(bytes.size()));
            host.plugin().setState(before.data(), static_cast<int>(before.size()));
            return ok;
        }();
        ASSERT_EQ(host.setChunk(kTlkt, bytes), AAX_SUCCESS);
        const std::vector<char> after = host.saveChunks().back().second;
        if (!accepted) {
            ++refused;
            EXPECT_EQ(after, before) << "mutation " << i;
        }
        // Whatever was loaded, the instance still renders and the original still loads.
        std::vector<float> in(64, 0.1f), out(128);
        host.render({in.data(), in.data()}, {out.data(), out.data() + 64}, 64);
        ASSERT_EQ(host.setChunk(kTlkt, original), AAX_SUCCESS);
    }
    EXPECT_GT(refused, kMutations / 4);

    // A negative size is treated as nothing handed over.
    std::vector<char> storage(sizeof(AAX_SPlugInChunk) + 8);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
    chunk->fSize = -5;
    const std::vector<char> before = host.saveChunks().back().second;
    EXPECT_EQ(host.parameters->SetChunk(kTlkt, chunk), AAX_SUCCESS);
    EXPECT_EQ(host.saveChunks().back().second, before);
}

} // namespace aax_chunk_fuzz_test

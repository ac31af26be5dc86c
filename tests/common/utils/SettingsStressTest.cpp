#include "common/utils/Settings.h"

#include "common/utils/ReverseDomain.h"
#include "support/TestFolder.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace settings_stress_test {

namespace {

using halvo::common::utils::Settings;
using platform::PropertyList;

constexpr const char* kProduct = "Ostrell Tarrow Reverb Vemo";
constexpr int kWrites = 150;
constexpr int kSeeds = 4;

std::string seedKey(int i) {
    return "seed/" + std::to_string(i);
}

// Two stores over one file, as one plug-in has them, each writing its own key while both are
// read. Every file ever written was made from a whole earlier file, so the seeded values are in
// all of them: a reader that saw a torn or blank file would miss one, and a writer that took such
// a file for an empty dictionary would drop them from the file for good.
TEST(SettingsStress, ConcurrentStoresOverOneFileNeverSeeAPartialFile) {
    halvo::test::FolderRootOverride root;
    const std::string domain(halvo::common::utils::kMakerDomain);
    // One store reads through its 100 ms window, the other goes to the file at every read.
    std::atomic<std::int64_t> ticks{0};
    Settings cached(false, "HALVO", domain, kProduct);
    Settings uncached(false, "HALVO", domain, kProduct,
                      [&ticks] { return ticks.fetch_add(1) * 200'000'000; });
    const std::string path =
        root.root() + "/user/Library/Preferences/com.halvo." + std::string(kProduct) + ".plist";

    for (int i = 0; i < kSeeds; ++i)
        ASSERT_TRUE(cached.writeValue(seedKey(i), PropertyList::real(i + 0.5)));
    ASSERT_TRUE(cached.writeValue("counter", PropertyList::real(0.0)));

    std::atomic<int> writersLeft{2};
    std::atomic<int> failures{0};
    std::atomic<long> reads{0};

    auto writer = [&](Settings& store, const std::string& key) {
        for (int i = 1; i <= kWrites; ++i)
            if (!store.writeValue(key, PropertyList::real(i)))
                ++failures;
        --writersLeft;
    };
    auto reader = [&](Settings& store, int seed) {
        while (writersLeft > 0) {
            const auto value = store.readValue(seedKey(seed)).doubleValue();
            const auto counter = store.readValue("counter").doubleValue();
            if (value != seed + 0.5 || !counter || *counter < 0 || *counter > kWrites)
                ++failures;
            ++reads;
        }
    };
    auto fileReader = [&] {
        while (writersLeft > 0) {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes(std::istreambuf_iterator<char>(in), {});
            const auto dictionary =
                PropertyList::fromBytes(std::span<const char>(bytes.data(), bytes.size()));
            if (!dictionary.isDictionary() || dictionary.count() < kSeeds + 1)
                ++failures;
            ++reads;
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(writer, std::ref(cached), "counter");
    threads.emplace_back(writer, std::ref(uncached), "other");
    for (int i = 0; i < kSeeds; ++i)
        threads.emplace_back(reader, std::ref(i % 2 == 0 ? cached : uncached), i);
    threads.emplace_back(fileReader);
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failures, 0);
    EXPECT_GT(reads, 0);

    Settings fresh(false, "HALVO", domain, kProduct);
    for (int i = 0; i < kSeeds; ++i)
        EXPECT_EQ(fresh.readValue(seedKey(i)).doubleValue(), i + 0.5);
    EXPECT_TRUE(fresh.readValue("counter"));
    EXPECT_TRUE(fresh.readValue("other"));
}

} // namespace

} // namespace settings_stress_test

// Pool threads drop the last strong references of objects while the GUI thread locks weak
// references to them: every lock yields either a live object or nothing, no object is revived
// after its count reached 0, and each object is destroyed exactly once (a second destruction or a
// touch of a freed cell also shows up under ThreadSanitizer and AddressSanitizer).

#include "toolkit_multiwindow/drawing/SharedPtr.h"
#include "toolkit_multiwindow/drawing/WeakPtr.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace shared_ptr_stress_test {

using Toolkit::SharedPtr;
using Toolkit::WeakPtr;

constexpr int kObjects = 20000;
constexpr int kPoolThreads = 4;

class Tracked : public Toolkit::Shared {
  public:
    Tracked(std::atomic<int>* slot, std::atomic<int>* live) : deaths(slot), liveCount(live) {
        liveCount->fetch_add(1, std::memory_order_relaxed);
    }
    ~Tracked() override {
        alive.store(false, std::memory_order_relaxed);
        deaths->fetch_add(1, std::memory_order_relaxed);
        liveCount->fetch_sub(1, std::memory_order_relaxed);
    }
    std::atomic<bool> alive{true};

  private:
    std::atomic<int>* deaths;
    std::atomic<int>* liveCount;
};

TEST(SharedPtrStressTest, LastReleasesRacingWeakLocksDestroyEachObjectOnce) {
    std::vector<std::atomic<int>> deaths(kObjects);
    std::atomic<int> live{0};
    std::vector<SharedPtr<Tracked>> strong(kObjects);
    std::vector<WeakPtr<Tracked>> weak(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        strong[static_cast<size_t>(i)] =
            SharedPtr<Tracked>(new Tracked(&deaths[static_cast<size_t>(i)], &live));
        if (i % 2 == 0) // half take their cell before the race, half during it
            weak[static_cast<size_t>(i)] = WeakPtr<Tracked>(strong[static_cast<size_t>(i)]);
    }

    std::atomic<int> nextToDrop{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < kPoolThreads; ++t)
        pool.emplace_back([&] {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (;;) {
                const int i = nextToDrop.fetch_add(1, std::memory_order_relaxed);
                if (i >= kObjects)
                    return;
                // Each slot is touched by this thread only: a copy first, so the drop below is
                // sometimes the last and sometimes not.
                SharedPtr<Tracked> keep = std::move(strong[static_cast<size_t>(i)]);
                keep.reset();
            }
        });

    int revived = 0;
    int locked = 0;
    std::vector<SharedPtr<Tracked>> heldByGui;
    std::vector<bool> held(kObjects, false); // each object at most once: live counts objects
    go.store(true, std::memory_order_release);
    // The GUI thread sweeps the even (weak) slots until every pool drop has happened.
    while (nextToDrop.load(std::memory_order_relaxed) < kObjects + kPoolThreads) {
        for (int i = 0; i < kObjects; i += 2) {
            SharedPtr<Tracked> object = weak[static_cast<size_t>(i)].lock();
            if (!object)
                continue;
            ++locked;
            if (!object->alive.load(std::memory_order_relaxed) || object->referenceCount() == 0)
                ++revived;
            if (i % 1000 == 0 && heldByGui.size() < 16 && !held[static_cast<size_t>(i)]) {
                held[static_cast<size_t>(i)] = true;
                heldByGui.push_back(std::move(object)); // the GUI sometimes ends up holding the last
            }
        }
    }
    for (auto& thread : pool)
        thread.join();

    EXPECT_EQ(revived, 0);
    EXPECT_EQ(live.load(), static_cast<int>(heldByGui.size()));
    heldByGui.clear();
    EXPECT_EQ(live.load(), 0);
    for (int i = 0; i < kObjects; ++i)
        EXPECT_EQ(deaths[static_cast<size_t>(i)].load(), 1) << "object " << i;
    for (int i = 0; i < kObjects; i += 2)
        EXPECT_FALSE(weak[static_cast<size_t>(i)].lock());
    RecordProperty("locked", locked);
}

TEST(SharedPtrStressTest, FirstWeakReferencesRaceForOneCell) {
    constexpr int kRounds = 300;
    constexpr int kThreads = 4;
    std::atomic<int> deaths{0};
    std::atomic<int> live{0};
    for (int round = 0; round < kRounds; ++round) {
        SharedPtr<Tracked> object(new Tracked(&deaths, &live));
        std::vector<WeakPtr<Tracked>> taken(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] { taken[static_cast<size_t>(t)] = WeakPtr<Tracked>(object); });
        for (auto& thread : threads)
            thread.join();
        for (const auto& weak : taken)
            ASSERT_EQ(weak.weakCell(), taken[0].weakCell());
        // Drop the object on one thread while another drops the weak references.
        std::thread dropper([&] { object.reset(); });
        taken.clear();
        dropper.join();
    }
    EXPECT_EQ(deaths.load(), kRounds);
    EXPECT_EQ(live.load(), 0);
}

} // namespace shared_ptr_stress_test

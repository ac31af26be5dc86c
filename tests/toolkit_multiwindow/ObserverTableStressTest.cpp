// Observers come and go while other threads notify: no observer may be called once its removal
// has returned (those removed are destroyed at once, so a late call is also a use after free for
// the sanitizers), nested notifications must not block, and deferred registrations must end up
// applied by the GUI thread.

#include "toolkit_multiwindow/ObserverTable.h"

#include "platform/GuiThread.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace observer_table_stress_test {

namespace {

using Toolkit::ObserverTable;

std::atomic<int> lateCalls{0};

class CheckedObserver : public Toolkit::PluginObserver {
  public:
    explicit CheckedObserver(ObserverTable& owner, bool nests) : table(owner), nested(nests) {}

    bool notify(int what, void*) override {
        if (retired.load())
            ++lateCalls;
        calls.fetch_add(1, std::memory_order_relaxed);
        int value = 0;
        if (nested && what == 2)
            table.notify(3, &value); // a nested notification, as parameter attachments cause
        return true;
    }

    std::atomic<bool> retired{false};
    std::atomic<int> calls{0};

  private:
    ObserverTable& table;
    const bool nested;
};

// Adds, lets a few notifications pass, removes and destroys, round after round.
void churn(ObserverTable& table, int rounds, unsigned seed, bool notifyToo) {
    std::minstd_rand random(seed);
    std::vector<std::unique_ptr<CheckedObserver>> kept;
    for (int round = 0; round < rounds; ++round) {
        auto observer = std::make_unique<CheckedObserver>(table, (random() & 1) != 0);
        const int code = 2 + static_cast<int>(random() % 2);
        table.add(observer.get(), code);
        if (notifyToo) {
            int value = round;
            table.notify(code, &value);
        }
        table.remove(observer.get(), (random() & 1) != 0 ? code : ObserverTable::kAllCodes);
        observer->retired = true;
        // Half are destroyed right after removal, as the editor and the attachments do.
        if ((random() & 1) != 0)
            kept.push_back(std::move(observer));
    }
}

TEST(ObserverTableStress, RemovedObserversAreNeverCalledAndNothingBlocks) {
    Toolkit::setGuiThread();
    lateCalls = 0;
    ObserverTable table;
    CheckedObserver resident(table, true);
    table.add(&resident, 2);

    std::atomic<bool> done{false};
    std::vector<std::thread> notifiers;
    for (int t = 0; t < 3; ++t) {
        notifiers.emplace_back([&, t] {
            int value = t;
            while (!done.load())
                table.notify(2 + (value++ % 2), &value);
        });
    }
    // Registrations from a thread that is not the GUI thread, deferred whenever the table is read.
    std::thread offGui([&] { churn(table, 4000, 11, false); });
    // The GUI thread registers too and applies what others deferred.
    churn(table, 4000, 12, true);
    offGui.join();
    done = true;
    for (auto& thread : notifiers)
        thread.join();

    // Whatever is still pending goes with the next notification on the GUI thread.
    int value = 0;
    table.notify(2, &value);
    EXPECT_FALSE(table.hasPendingChanges());
    EXPECT_EQ(lateCalls.load(), 0);
    EXPECT_GT(resident.calls.load(), 0);
}

} // namespace

} // namespace observer_table_stress_test

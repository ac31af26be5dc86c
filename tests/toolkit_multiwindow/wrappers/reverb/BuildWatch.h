#pragma once
// Watches the chain builds of one hosted instance: how many began, and, when asked, holds each
// round of a build's priming on its loader until the test has played what it wants the chain to
// be behind by. A hang guard lets a held round go after 30 s, so that a failing test ends. The
// watch must outlive the instance (declare it first).

#include "../../../reverb/PluginTestSupport.h"

#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/PositionChainBuilder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halvo::test::reverb_scenario {

class BuildWatch final : public tarrow::audioprocessor::BuildObserver {
  public:
    ~BuildWatch() override { holdPriming(false); }

    // Before the instance is set up: its set-ups from then on report here.
    void attach(AudioPluginBase& plugin) { reverb(plugin).getImpulseAudioProcessor().observeBuilds(this); }

    int begun() const { return builds.load(); }

    // From now on each priming round waits for releaseRound (off: every round goes on).
    void holdPriming(bool on) {
        const std::lock_guard lock(mutex);
        holding = on;
        waiting = false;
        changed.notify_all();
    }
    bool roundWaiting() {
        const std::lock_guard lock(mutex);
        return waiting;
    }
    void releaseRound() {
        const std::lock_guard lock(mutex);
        waiting = false;
        changed.notify_all();
    }

    void checkpoint(int number) override {
        if (number == 0)
            builds.fetch_add(1);
    }
    void primed(int) override {
        std::unique_lock lock(mutex);
        if (!holding)
            return;
        waiting = true;
        changed.wait_for(lock, std::chrono::seconds(30), [this] { return !waiting; });
        waiting = false;
    }

  private:
    std::atomic<int> builds{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool waiting = false;
};

} // namespace halvo::test::reverb_scenario

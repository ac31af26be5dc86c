#pragma once
// A faded processor over probe processors that scale their first input by a level and add it
// scaled by a shared level (what every probe plays alike), with builds that can be held at a gate,
// made to fail or made to ignore cancellation.

#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"
#include "dsp/FadedProcessor.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace halvo::test {

struct Probe {
    explicit Probe(float level, std::atomic<int>& alive) : level(level), alive(alive) { ++alive; }
    ~Probe() { --alive; }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    float level;
    float shared = 0.0f;
    std::atomic<int>& alive;
    std::atomic<bool> outgoing{false};
    // Samples of input it has still to hear before it is warm (see warmUpFromBacklog).
    int backlog = 0;
};

// Opened once; every build waiting on it goes on.
class Gate {
  public:
    void open() { promise.set_value(); }
    void wait() const { opened.wait(); }

  private:
    std::promise<void> promise;
    std::shared_future<void> opened{promise.get_future().share()};
};

struct Description {
    float level = 1.0f;
    float shared = 0.0f;
    int backlog = 0;
    bool fail = false;
    bool ignoreCancel = false;
    std::shared_ptr<Gate> gate;
};

class FadedProcessorFixture : public ::testing::Test {
  protected:
    using Faded = dsp::FadedProcessor<Description, Probe>;
    static constexpr int kFadeLength = 2205;
    static constexpr int kBlock = 512;
    static constexpr int kOutputs = 2;

    FadedProcessorFixture() { makeFaded(kFadeLength); }

    ~FadedProcessorFixture() override {
        faded.reset();
        // Retired probes may still wait in the deleter's ring.
        EXPECT_TRUE(pollUntil([&] { return alive.load() == 0; }));
    }

    // A warm-up that plays each probe its backlog, as much as the budget allows, and records the
    // budgets it was given.
    Faded::WarmUpFunction warmUpFromBacklog() {
        return [this](Probe& probe, int budget) {
            budgets.push_back(budget);
            probe.backlog -= std::min(probe.backlog, budget);
            return probe.backlog == 0;
        };
    }

    void makeFaded(int fadeLength, Faded::WarmUpFunction warmUp = {}, Faded::AlikeFunction alike = {}) {
        auto build = [this](const Description& d, const std::atomic<bool>& cancelled) -> Probe* {
            if (d.gate)
                d.gate->wait();
            ++buildsFinished;
            if (d.fail)
                throw std::runtime_error("build failed");
            if (cancelled.load() && !d.ignoreCancel)
                return nullptr;
            auto* probe = new Probe(d.level, alive);
            probe->backlog = d.backlog;
            probe->shared = d.shared;
            return probe;
        };
        auto process = [](Probe& probe, float** inputs, float** outputs, float** shared, int n) {
            for (int o = 0; o < kOutputs; ++o) {
                float* alike = shared != nullptr ? shared[o] : outputs[o];
                for (int j = 0; j < n; ++j) {
                    outputs[o][j] = inputs[0][j] * probe.level;
                    alike[j] += inputs[0][j] * probe.shared;
                }
            }
            return n;
        };
        faded = std::make_unique<Faded>(fadeLength, kOutputs, 1, kBlock, build, process, loader, deleter,
                                        std::move(warmUp), Faded::ColdStartFunction{}, std::move(alike));
    }

    void send(float level, bool fail = false, bool ignoreCancel = false, std::shared_ptr<Gate> gate = nullptr,
              int backlog = 0, float shared = 0.0f) {
        Description d;
        d.level = level;
        d.shared = shared;
        d.backlog = backlog;
        d.fail = fail;
        d.ignoreCancel = ignoreCancel;
        d.gate = std::move(gate);
        faded->getFeeder().setNewData(std::move(d));
    }

    // Zero-length blocks take finished builds without playing anything.
    bool takeUntil(float currentLevel) {
        return pollUntil([&] {
            runBlock(0);
            return faded->getCurrent() != nullptr && faded->getCurrent()->level == currentLevel;
        });
    }
    bool takeNextUntil(float nextLevel) {
        return pollUntil([&] {
            runBlock(0);
            return faded->getNext() != nullptr && faded->getNext()->level == nextLevel;
        });
    }

    // One block of ones; returns output 0.
    std::vector<float> runBlock(int n, bool offline = false, bool afterSilence = false) {
        std::vector<float> input(static_cast<std::size_t>(n), 1.0f);
        std::vector<std::vector<float>> out(kOutputs, std::vector<float>(static_cast<std::size_t>(n), -7.0f));
        float* inputs[1] = {input.data()};
        float* outputs[kOutputs] = {out[0].data(), out[1].data()};
        faded->process(outputs, inputs, n, offline, afterSilence);
        return out[0];
    }

    // Output 0 over `blocks` blocks of kBlock from a crossfade that starts at a block boundary:
    // the running processor at level `from`, its successor at level `to`, and their shared levels.
    std::vector<float> playCrossfade(float from, float to, int blocks, float sharedFrom = 0.0f,
                                     float sharedTo = 0.0f) {
        send(from, false, false, nullptr, 0, sharedFrom);
        EXPECT_TRUE(takeUntil(from));
        send(to, false, false, nullptr, 0, sharedTo);
        EXPECT_TRUE(takeNextUntil(to));
        std::vector<float> played;
        for (int b = 0; b < blocks; ++b) {
            const auto out = runBlock(kBlock);
            played.insert(played.end(), out.begin(), out.end());
        }
        return played;
    }

    std::vector<int> budgets;

    std::atomic<int> alive{0};
    std::atomic<int> buildsFinished{0};
    ThreadPool<Probe*> loader{3, 1, "testLoader"};
    RealtimeThreadPool deleter{1, "testDeleter"};
    std::unique_ptr<Faded> faded;
};

} // namespace halvo::test

#pragma once
// A faded processor over probe processors that scale their first input by a level, with builds
// that can be held at a gate, made to fail or made to ignore cancellation.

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
    std::atomic<int>& alive;
    std::atomic<bool> outgoing{false};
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

    void makeFaded(int fadeLength) {
        auto build = [this](const Description& d, const std::atomic<bool>& cancelled) -> Probe* {
            if (d.gate)
                d.gate->wait();
            ++buildsFinished;
            if (d.fail)
                throw std::runtime_error("build failed");
            if (cancelled.load() && !d.ignoreCancel)
                return nullptr;
            return new Probe(d.level, alive);
        };
        auto process = [](Probe& probe, float** inputs, float** outputs, int n) {
            for (int o = 0; o < kOutputs; ++o)
                for (int j = 0; j < n; ++j)
                    outputs[o][j] = inputs[0][j] * probe.level;
            return n;
        };
        faded = std::make_unique<Faded>(fadeLength, kOutputs, 1, kBlock, build, process, loader, deleter);
    }

    void send(float level, bool fail = false, bool ignoreCancel = false,
              std::shared_ptr<Gate> gate = nullptr) {
        Description d;
        d.level = level;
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
    std::vector<float> runBlock(int n) {
        std::vector<float> input(static_cast<std::size_t>(n), 1.0f);
        std::vector<std::vector<float>> out(kOutputs, std::vector<float>(static_cast<std::size_t>(n), -7.0f));
        float* inputs[1] = {input.data()};
        float* outputs[kOutputs] = {out[0].data(), out[1].data()};
        faded->process(outputs, inputs, n);
        return out[0];
    }

    std::atomic<int> alive{0};
    std::atomic<int> buildsFinished{0};
    ThreadPool<Probe*> loader{3, 1, "testLoader"};
    RealtimeThreadPool deleter{1, "testDeleter"};
    std::unique_ptr<Faded> faded;
};

} // namespace halvo::test

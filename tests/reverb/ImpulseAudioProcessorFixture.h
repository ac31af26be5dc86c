#pragma once
// An engine over a pack, with its own loader and deleter pools, and drivers that feed it blocks.

#include "ChainTestSupport.h"
#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"
#include "dsp/FadedProcessor.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/PositionProcessorChain.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include "support/PollUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace halvo::test {

using tarrow::audioprocessor::ConfigData;
using tarrow::audioprocessor::ImpulseAudioProcessor;
using tarrow::audioprocessor::PositionProcessorChain;

// Stereo in and out: a signal generator per input, outputs collected.
class EngineDriver {
  public:
    EngineDriver(ImpulseAudioProcessor& engine, int numInputs, int numOutputs, int blockSize)
        : engine(engine), in(static_cast<std::size_t>(numInputs), std::vector<float>(blockSize)),
          out(static_cast<std::size_t>(numOutputs), std::vector<float>(blockSize)) {
        for (auto& b : in)
            inPointers.push_back(b.data());
        for (auto& b : out)
            outPointers.push_back(b.data());
    }

    // Runs n samples with input[i][t] = source(i, t) (t counts from the driver's start) and
    // appends every output to `recorded` when given.
    void run(int n, const std::function<float(int, long)>& source,
             std::vector<std::vector<float>>* recorded = nullptr) {
        const int block = static_cast<int>(in.front().size());
        for (int done = 0; done < n;) {
            const int m = std::min(block, n - done);
            for (std::size_t i = 0; i < in.size(); ++i)
                for (int j = 0; j < m; ++j)
                    in[i][static_cast<std::size_t>(j)] = source(static_cast<int>(i), time + j);
            engine.process(inPointers.data(), outPointers.data(), m);
            if (recorded != nullptr) {
                recorded->resize(out.size());
                for (std::size_t o = 0; o < out.size(); ++o)
                    (*recorded)[o].insert((*recorded)[o].end(), out[o].begin(), out[o].begin() + m);
            }
            done += m;
            time += m;
        }
    }

    void silence(int n) {
        run(n, [](int, long) { return 0.0f; });
    }

    const std::vector<std::vector<float>>& lastBlock() const { return out; }
    long now() const { return time; }

  private:
    ImpulseAudioProcessor& engine;
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inPointers;
    std::vector<float*> outPointers;
    long time = 0;
};

class ImpulseAudioProcessorFixture : public ::testing::Test {
  protected:
    static ConfigData stereo(double rate, std::uint32_t block) {
        return {Toolkit::SpeakerLayout::Stereo, Toolkit::SpeakerLayout::Stereo, block, rate};
    }

    // Runs silent blocks until the engine plays a chain and no swap is under way.
    static bool settle(ImpulseAudioProcessor& engine, EngineDriver& driver) {
        return pollUntil([&] {
            driver.silence(64);
            const auto* faded = engine.getFadedProcessor();
            return faded != nullptr && faded->getCurrent() != nullptr && faded->getNext() == nullptr &&
                   faded->isSettled();
        });
    }

    // Retired chains may still wait in the deleter's ring, and a pool destroys what it has not run:
    // a last task through the one worker shows that everything before it has gone.
    ~ImpulseAudioProcessorFixture() override {
        std::atomic<bool> drained{false};
        if (deleter.enqueue(RealtimeThreadPool::Task([&drained] { drained.store(true); }))) {
            deleter.signal();
            EXPECT_TRUE(pollUntil([&] { return drained.load(); }));
        }
    }

    // Sets the engine up, sends the description and plays silence until its chain runs.
    bool start(ImpulseAudioProcessor& engine, EngineDriver& driver, const ConfigData& config,
               const PositionProcessorDTO& dto) {
        if (!engine.setup(config, loader, deleter))
            return false;
        engine.setNewData(dto);
        return settle(engine, driver);
    }

    ThreadPool<PositionProcessorChain*> loader{3, 2, "impulseLoader"};
    RealtimeThreadPool deleter{1, "processorDeleter"};
};

} // namespace halvo::test

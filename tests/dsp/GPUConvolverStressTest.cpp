// The GPU convolver against the fake engine's device threads: several convolvers made at once
// (the first use of the engine included), each driven from its own audio thread with ragged host
// blocks, reset and destroyed with a block in flight; every output must equal the reference.

#include "dsp/GPUConvolver.h"
#include "dsp/fake_gpu_engine/FakeGpuEngineTestSupport.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace gpu_convolver_stress_test {

namespace {

using halvo::test::Channels;
using halvo::test::ImpulseSet;

// One convolver's life on its own threads; returns its largest error relative to the peak.
double exercise(unsigned seed, std::atomic<int>& failures) {
    std::mt19937 random(seed);
    const int inputs = 1 + int(seed % 2);
    const int outputs = 2;
    const int block = 32 << (seed % 3);
    const std::size_t impulseLength = 40 + seed * 17 % 200;

    std::unique_ptr<halvo::dsp::GPUConvolver> convolver;
    try {
        convolver = std::make_unique<halvo::dsp::GPUConvolver>();
    } catch (const std::exception&) {
        ++failures;
        return 1.0;
    }
    if (convolver->init(inputs, outputs, block) != 0)
        ++failures;
    ImpulseSet impulses(std::size_t(inputs),
                        halvo::test::randomChannels(std::size_t(outputs), impulseLength, random));
    std::vector<std::vector<float*>> rows(impulses.size());
    std::vector<float**> table;
    for (std::size_t i = 0; i < impulses.size(); ++i) {
        for (auto& impulse : impulses[i])
            rows[i].push_back(impulse.data());
        table.push_back(rows[i].data());
    }
    if (convolver->setImpulses(table.data(), int(impulseLength)) != 0)
        ++failures;

    double worst = 0.0;
    for (int round = 0; round < 6; ++round) {
        const Channels input = halvo::test::randomChannels(std::size_t(inputs), 4000, random);
        Channels output(std::size_t(outputs), std::vector<float>(input[0].size()));
        std::vector<int> hostBlocks;
        for (std::size_t total = 0; total < input[0].size();) {
            const int n =
                std::min(int(input[0].size() - total), 1 + int(random() % std::uint32_t(3 * block)));
            hostBlocks.push_back(n);
            total += std::size_t(n);
        }
        // The audio thread of this round; the set-up thread waits for it, as the facade's lock
        // would make it.
        std::thread audio([&] {
            std::size_t at = 0;
            for (int n : hostBlocks) {
                std::vector<float*> in, out;
                for (const auto& channel : input)
                    in.push_back(const_cast<float*>(channel.data() + at));
                for (auto& channel : output)
                    out.push_back(channel.data() + at);
                if (convolver->process(in.data(), out.data(), n) != 0)
                    ++failures;
                at += std::size_t(n);
            }
        });
        audio.join();

        const auto expected =
            halvo::test::directConvolution(input, impulses, std::size_t(outputs), std::size_t(block));
        double peak = 1.0, error = 0.0;
        for (std::size_t o = 0; o < expected.size(); ++o)
            for (std::size_t n = 0; n < expected[o].size(); ++n) {
                peak = std::max(peak, std::abs(expected[o][n]));
                error = std::max(error, std::abs(double(output[o][n]) - expected[o][n]));
            }
        worst = std::max(worst, error / peak);
        if (convolver->reset(-1, -1) != 0)
            ++failures;
    }
    // Destroyed with a block in flight.
    const auto frames = static_cast<std::size_t>(block);
    std::vector<float> silence(frames), sink(frames);
    std::vector<float*> in(std::size_t(inputs), silence.data()), out(std::size_t(outputs), sink.data());
    convolver->process(in.data(), out.data(), block);
    convolver.reset();
    return worst;
}

TEST(GPUConvolverStress, ConvolversOnManyThreadsMatchTheReference) {
    halvo::test::FakeGpuEngineEnvironment environment;
    constexpr unsigned kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<double> errors(kThreads, 1.0);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { errors[t] = exercise(t + 1, failures); });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    for (unsigned t = 0; t < kThreads; ++t)
        EXPECT_LT(errors[t], 1e-6) << "thread " << t;
    const FakeEngineStats stats = halvo::test::fakeEngineStats();
    EXPECT_EQ(stats.liveLaunchers, 0);
    EXPECT_EQ(stats.liveProcessors, 0);
}

} // namespace

} // namespace gpu_convolver_stress_test

// Several threads make, run and destroy transforms of different sizes at once, while each keeps
// one long-lived transform running between them: planning and plan destruction meet under the
// planner lock, execution on distinct objects runs in parallel. Every result is checked, so a
// transform disturbed by another thread shows as a wrong spectrum or a wrong round trip.

#include "dsp/RealFFT.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace realfft_stress_test {

namespace {

using halvo::dsp::RealFFT;

// bin: 1 to N / 2 - 1, where a unit cosine gives N / 2. The tolerance is generous against float
// rounding and tiny against any fault.
bool cosineLandsInItsBin(RealFFT& fft, int bin, std::vector<float>& time, std::vector<float>& re,
                         std::vector<float>& im) {
    const int n = fft.getSize();
    for (int i = 0; i < n; ++i)
        time[i] =
            static_cast<float>(std::cos(2 * std::numbers::pi * double((std::int64_t{bin} * i) % n) / n));
    fft.forward(time.data(), re.data(), im.data());
    const double tolerance = 1e-3 * n;
    for (int k = 0; k <= n / 2; ++k) {
        const double expected = k == bin ? n / 2.0 : 0.0;
        if (std::fabs(re[k] - expected) > tolerance || std::fabs(im[k]) > tolerance)
            return false;
    }
    return true;
}

bool roundTripIsExact(RealFFT& fft, std::mt19937& random, std::vector<float>& time, std::vector<float>& re,
                      std::vector<float>& im, std::vector<float>& back) {
    const int n = fft.getSize();
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
        time[i] = distribution(random);
    fft.forward(time.data(), re.data(), im.data());
    fft.inverse(re.data(), im.data(), back.data());
    for (int i = 0; i < n; ++i)
        if (std::fabs(back[i] / n - time[i]) > 1e-4)
            return false;
    return true;
}

TEST(RealFFTStress, ConcurrentPlanningAndExecution) {
    constexpr int threadCount = 6;
    constexpr int rounds = 150;
    std::atomic<int> failures{0};
    std::atomic<int> transformsMade{0};
    std::atomic<bool> go{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(100 + t));
            constexpr int longLivedSize = 2048;
            RealFFT longLived(longLivedSize);
            std::vector<float> time(8192), re(4097), im(4097), back(8192);
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < rounds; ++round) {
                const int n = 16 << (random() % 10); // 16 .. 8192
                auto fft = std::make_unique<RealFFT>(n);
                transformsMade.fetch_add(1);
                if (!cosineLandsInItsBin(*fft, 1 + static_cast<int>(random() % (n / 2 - 1)), time, re, im))
                    failures.fetch_add(1);
                if (!roundTripIsExact(longLived, random, time, re, im, back))
                    failures.fetch_add(1);
                if (!roundTripIsExact(*fft, random, time, re, im, back))
                    failures.fetch_add(1);
            }
        });
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(transformsMade.load(), threadCount * rounds);
}

} // namespace

} // namespace realfft_stress_test

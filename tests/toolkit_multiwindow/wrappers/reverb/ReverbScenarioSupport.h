#pragma once
// Shared by the adapters' reverb scenarios: a folder root holding the generated "init" preset,
// the impulse the hosts play, the reverb driven directly as the reference, the checks on a
// dry impulse and a wet tail, and builds held on their loader threads.

#include "../../../reverb/PluginTestSupport.h"

#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionChainBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace halvo::test::reverb_scenario {

inline constexpr int kLatency = 64;
inline constexpr int kBlock = 512;
inline constexpr float kRate = 48000.0f;
// A faint click wakes the engine and lets the first chain's fade complete before the measured
// impulse; its own response stays far below the measured one.
inline constexpr float kPrimeLevel = 1e-4f;
inline constexpr std::size_t kPrime = 4800;
inline constexpr std::size_t kResponse = 24000; // half a second after the impulse
// The adapters hand the reverb the host's samples unchanged, so their output matches the
// reverb's own process to float rounding.
inline constexpr float kReferenceTolerance = 1e-5f;

// The host's input channel: the prime at frame 0 and the unit impulse at kPrime.
inline std::vector<float> impulseInput() {
    std::vector<float> channel(kPrime + kResponse, 0.0f);
    channel[0] = kPrimeLevel;
    channel[kPrime] = 1.0f;
    return channel;
}

// The frames from the impulse's on, so the dry impulse belongs at kLatency.
inline std::vector<float> fromImpulse(const std::vector<float>& channel) {
    return std::vector<float>(channel.begin() + static_cast<std::ptrdiff_t>(kPrime), channel.end());
}

inline double energyOf(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

// Fully dry: one peak at the latency, everything else below -60 dB of it (the prime's response).
inline void expectDryImpulse(const std::vector<float>& response) {
    const auto peak = std::max_element(response.begin(), response.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(peak - response.begin(), kLatency);
    EXPECT_GT(std::fabs(*peak), 0.1f);
    const double total = energyOf(response, 0, response.size());
    EXPECT_LT(total - static_cast<double>(*peak) * *peak, 1e-6 * total);
}

// Fully wet: finite, silent before the latency, then a tail that is still sounding after 50 ms
// and decays (the synthetic hall rings for about 1.8 s).
inline void expectWetTail(const std::vector<float>& response) {
    for (const float sample : response)
        ASSERT_TRUE(std::isfinite(sample));
    const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * kRate); };
    EXPECT_LT(energyOf(response, 0, kLatency), 1e-9);
    const double early = energyOf(response, at(0.05), at(0.25));
    const double late = energyOf(response, at(0.25), at(0.45));
    EXPECT_GT(early, 1e-4);
    EXPECT_GT(late, 0.0);
    EXPECT_LT(late, early);
}

inline void expectNearReference(const std::vector<float>& actual, const std::vector<float>& reference) {
    ASSERT_EQ(actual.size(), reference.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < actual.size(); ++i)
        worst = std::max(worst, std::fabs(actual[i] - reference[i]));
    EXPECT_LE(worst, kReferenceTolerance);
}

// The reverb driven directly with the same input, offline, in blocks of kBlock: stereo in and
// out, or mono in when monoIn.
inline Planar referenceResponse(bool monoIn, float dryWet) {
    const PluginPointer plugin = makePlugin();
    plugin->setParameterMappedValue(tarrow::PluginParameters::kDryWet, dryWet);
    if (monoIn)
        plugin->setupChannelConfig3D(Toolkit::SpeakerLayout::Mono, Toolkit::SpeakerLayout::Stereo, 1);
    startPlugin(*plugin, kRate, kBlock);
    const Planar input(monoIn ? 1 : 2, impulseInput());
    return processAll(*plugin, input, kBlock);
}

// What a host heard after playing impulseInput() through inputs channels: on each output channel a
// dry impulse or a wet tail, and the reverb's own response within tolerance. Mono in, mono out runs
// the reverb as stereo with the one host channel on both inputs; mono in, stereo out gives the
// reverb its own mono input.
inline void expectImpulseResponse(const Planar& output, std::size_t inputs, std::size_t outputs,
                                  float dryWet) {
    const Planar reference = referenceResponse(inputs == 1 && outputs == 2, dryWet);
    for (std::size_t c = 0; c < outputs; ++c) {
        SCOPED_TRACE(c);
        const std::vector<float> response = fromImpulse(output[c]);
        if (dryWet == 0.0f)
            expectDryImpulse(response);
        else
            expectWetTail(response);
        expectNearReference(output[c], reference[c]);
    }
}

// Holds every build of an engine on its loader thread, before it begins, until released (or
// destroyed).
class HeldBuilds {
  public:
    explicit HeldBuilds(tarrow::audioprocessor::ImpulseAudioProcessor& engine) : engine(engine) {
        {
            const std::lock_guard guard(mutex);
            holding = true;
        }
        engine.observeBuilds(&gate());
    }
    ~HeldBuilds() {
        release();
        engine.observeBuilds(nullptr);
    }
    HeldBuilds(const HeldBuilds&) = delete;
    HeldBuilds& operator=(const HeldBuilds&) = delete;

    static int held() {
        const std::lock_guard guard(mutex);
        return waiting;
    }
    static void release() {
        {
            const std::lock_guard guard(mutex);
            holding = false;
        }
        released.notify_all();
    }

  private:
    // As long as the process: a build that took it reports to it after the test too.
    struct Gate final : tarrow::audioprocessor::BuildObserver {
        void beginning() override {
            std::unique_lock guard(mutex);
            ++waiting;
            released.wait(guard, [] { return !holding; });
            --waiting;
        }
    };
    static Gate& gate() {
        static Gate instance;
        return instance;
    }

    tarrow::audioprocessor::ImpulseAudioProcessor& engine;

    static inline std::mutex mutex;
    static inline std::condition_variable released;
    static inline bool holding = false;
    static inline int waiting = 0;
};

// Each scenario plays in its own folder root holding the init preset; the preset trees are read
// again for each test.
class ReverbScenarioTest : public PluginFolderTest {
  protected:
    void SetUp() override {
        installPreset();
        forgetInitPresetTreesIfTheFolderChanged();
    }
};

} // namespace halvo::test::reverb_scenario

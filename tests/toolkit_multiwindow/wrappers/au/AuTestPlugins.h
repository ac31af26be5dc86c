#pragma once
// Plug-ins the Audio Unit tests need beyond the shared FakePlugin: one that counts resets, lists
// compatible codes and can start without a main input (an instrument), made through a maker that
// the test executable's createPluginInstance asks first (see AuPluginSeamTest.cpp).

#include "support/FakePlugin.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace halvo::test::au {

struct AuPluginOptions {
    std::vector<std::uint32_t> compatibleCodes;
    bool noMainInput = false; // set up without input after init, as an instrument is
};

class AuTestPlugin : public FakePlugin {
  public:
    AuTestPlugin(FakePluginConfig config, AuPluginOptions options)
        : FakePlugin(std::move(config)), options(std::move(options)) {}

    void init() override {
        FakePlugin::init();
        if (options.noMainInput)
            setupChannelConfig3D(0, Toolkit::SpeakerLayout::Stereo, 1);
    }
    void process(float** inputs, float** outputs, int numSamples) override {
        FakePlugin::process(inputs, outputs, numSamples);
        // The shared kit records the main inputs only.
        lastSideChain =
            lastSideChainActive.load() && getNumSideChainInputs() > 0 ? inputs[getNumInputs()] : nullptr;
    }
    void reset() override {
        resets.fetch_add(1, std::memory_order_relaxed);
        FakePlugin::reset();
    }
    bool queryProperty(const char* key, void* data, int size) override {
        if (std::string_view(key) == "compatiblePluginIDs" && !options.compatibleCodes.empty()) {
            if (data != nullptr)
                *static_cast<std::vector<std::uint32_t>*>(data) = options.compatibleCodes;
            return true;
        }
        return FakePlugin::queryProperty(key, data, size);
    }

    // Lets tests fill the plug-in's MIDI output list as its process would.
    std::vector<Toolkit::MidiEvent>& midiOutput() { return midiOutputEvents; }

    std::atomic<int> resets{0};
    const float* lastSideChain = nullptr;

  private:
    AuPluginOptions options;
};

using FinalAuTestPlugin = AudioPluginFinal<AuTestPlugin>;

// The maker the next createPluginInstance uses; cleared after each use. Without one the
// shared kit's FakePlugin is made.
void setNextPlugin(FakePluginConfig config, AuPluginOptions options = {});
// The last AuTestPlugin made (null when the shared kit made the last plug-in).
FinalAuTestPlugin* lastTestPlugin();

} // namespace halvo::test::au

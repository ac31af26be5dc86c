#include "AaxTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace aax_wrapper_parameters_stress_test {

using namespace halvo::test;
using namespace halvo::test::aax;

constexpr int kBlocks = 2000;
constexpr int kEdits = 2000;

// Host automation arrives as packets on the render thread, between blocks, while the editor's
// thread edits another parameter with gestures. Host-caused changes are never sent back; every
// editor gesture reaches the host as a touch and a release.
TEST(AaxWrapperParametersStress, PacketsOnTheRenderThreadWhileTheEditorEdits) {
    Scan scan;
    ASSERT_EQ(scan.result, AAX_SUCCESS);
    FakePluginKit::configure({});
    HostInstance host(*scan.effect(), *scan.effect()->Components().back(), AAX_eStemFormat_Stereo,
                      AAX_eStemFormat_Stereo);
    ASSERT_EQ(host.initResult, AAX_SUCCESS);
    auto& plugin = host.plugin();
    const int gain = plugin.getParameterIndex("gain");
    const int mix = plugin.getParameterIndex("mix");
    host.controller.clearRequests();

    std::vector<float> in(128, 0.5f), outLeft(128), outRight(128);
    const std::vector<float*> inputs{in.data(), in.data()};
    const std::vector<float*> outputs{outLeft.data(), outRight.data()};
    std::atomic<bool> editorDone{false};

    std::thread render([&] {
        for (int block = 0; block < kBlocks; ++block) {
            const double value = (block % 100) / 100.0;
            host.parameters->UpdateParameterNormalizedValue("gain", value, AAX_eUpdateSource_Parameter);
            host.parameters->GenerateCoefficients();
            host.render(inputs, outputs, 128);
        }
    });
    std::thread editor([&] {
        for (int edit = 0; edit < kEdits; ++edit) {
            plugin.setParameterEditing(mix, true);
            plugin.setParameterValue(mix, static_cast<float>(edit % 50) / 50.0f);
            plugin.setParameterEditing(mix, false);
        }
        editorDone = true;
    });
    render.join();
    editor.join();
    ASSERT_TRUE(editorDone.load());

    EXPECT_NEAR(plugin.getParameterValue(gain), ((kBlocks - 1) % 100) / 100.0f, 1e-6);
    EXPECT_EQ(plugin.processCount.load(), kBlocks);
    int touches = 0, releases = 0, sets = 0;
    for (const auto& request : host.controller.requests()) {
        EXPECT_NE(request.id, "gain") << request.kind; // never echoed
        if (request.kind == "touch")
            ++touches;
        else if (request.kind == "release")
            ++releases;
        else
            ++sets;
    }
    EXPECT_EQ(touches, kEdits);
    EXPECT_EQ(releases, kEdits);
    EXPECT_LE(sets, kEdits);
}

} // namespace aax_wrapper_parameters_stress_test

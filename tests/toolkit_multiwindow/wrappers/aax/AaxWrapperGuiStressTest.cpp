// The editor open on the main thread while the host automates on the render thread: packets and
// blocks there, editor edits with gestures, host-first clicks and resize requests here, and the
// container closed and opened again between rounds.

#include "AaxEditorHost.h"
#include "AaxTestHost.h"

#include "platform/appkit/HeadlessFixture.h"
#include "platform/appkit/NSWindow.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/wrappers/aax/AaxWrapperGui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// This executable's editor factory: the kit's answers null, these tests need editors of their own.
Toolkit::PluginGuiInterface* createPluginGui() {
    return halvo::test::aax::nextPreparedEditor();
}

namespace aax_wrapper_gui_stress_test {

namespace {

using namespace platform;
using namespace halvo::test;
using namespace halvo::test::aax;
using halvo::aax::AaxWrapperGui;
using GuiCreateProc = AAX_CEffectGUI* (*)();

constexpr int kBlocks = 2000;
constexpr int kRounds = 4;
constexpr int kEditsPerRound = 500;
constexpr int kClickEvery = 25;

class AaxEditorStress : public HeadlessFixture {};

TEST_F(AaxEditorStress, PacketsOnTheRenderThreadWhileTheOpenEditorEdits) {
    Scan scan;
    ASSERT_EQ(scan.result, AAX_SUCCESS);
    HostInstance host(*scan.effect(), *scan.effect()->Components().back(), AAX_eStemFormat_Stereo,
                      AAX_eStemFormat_Stereo);
    ASSERT_EQ(host.initResult, AAX_SUCCESS);
    const auto create =
        reinterpret_cast<GuiCreateProc>(scan.effect()->ProcPtr(kAAX_ProcPtrID_Create_EffectGUI));
    ASSERT_NE(create, nullptr);
    std::unique_ptr<AAX_CEffectGUI> gui(create());
    ASSERT_EQ(gui->Initialize(host.parameters.get()), AAX_SUCCESS);
    auto& editorGui = static_cast<AaxWrapperGui&>(*gui);

    const auto hostWindow = NSWindow::windowWithNativeParent(headless->createHostWindow({800, 600}));
    HostViewContainer container;
    container.view = hostWindow->contentView();
    auto& plugin = host.plugin();
    const int gain = plugin.getParameterIndex("gain");
    const int mix = plugin.getParameterIndex("mix");
    std::vector<std::unique_ptr<ParameterAreaGui>> editors;
    for (int round = 0; round < kRounds; ++round) {
        editors.push_back(std::make_unique<ParameterAreaGui>());
        editors.back()->fake.windows[0].width = 400;
        editors.back()->fake.windows[0].height = 300;
        editors.back()->areas = {{0, 0, 100, 100, gain}};
    }
    host.controller.clearRequests();

    std::vector<float> in(128, 0.5f), outLeft(128), outRight(128);
    const std::vector<float*> inputs{in.data(), in.data()};
    const std::vector<float*> outputs{outLeft.data(), outRight.data()};
    std::thread render([&] {
        for (int block = 0; block < kBlocks; ++block) {
            host.parameters->UpdateParameterNormalizedValue("gain", (block % 100) / 100.0,
                                                            AAX_eUpdateSource_Parameter);
            host.parameters->GenerateCoefficients();
            host.render(inputs, outputs, 128);
        }
    });

    int clicks = 0;
    for (int round = 0; round < kRounds; ++round) {
        ParameterAreaGui& editor = *editors[static_cast<std::size_t>(round)];
        preparedEditors.push_back(&editor);
        ASSERT_EQ(gui->SetViewContainer(&container), AAX_SUCCESS);
        ASSERT_NE(editorGui.toolkitViewCocoa(), nullptr);
        // The editor edits through the plug-in it was given, as its script does.
        Toolkit::PluginInterface* edited = editor.fake.plugin;
        ASSERT_EQ(edited, static_cast<Toolkit::PluginInterface*>(&plugin));
        for (int edit = 0; edit < kEditsPerRound; ++edit) {
            edited->setParameterEditing(mix, true);
            edited->setParameterValue(mix, static_cast<float>(edit % 50) / 50.0f);
            edited->setParameterEditing(mix, false);
            if (edit % kClickEvery == 0) {
                EXPECT_TRUE(editorGui.handleMouseInput(AaxWrapperGui::kMouseDown, 10, 10));
                EXPECT_TRUE(editorGui.handleMouseInput(AaxWrapperGui::kMouseUp, 10, 10));
                EXPECT_TRUE(editorGui.requestResize(200 + edit % 7, 150));
                ++clicks;
            }
        }
        ASSERT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);
        EXPECT_TRUE(editor.fake.destroyed);
    }
    render.join();

    EXPECT_EQ(plugin.processCount.load(), kBlocks);
    EXPECT_NEAR(plugin.getParameterValue(gain), ((kBlocks - 1) % 100) / 100.0f, 1e-6);
    int touches = 0, releases = 0;
    for (const auto& request : host.controller.requests()) {
        EXPECT_NE(request.id, "gain") << request.kind; // host automation is never echoed
        touches += request.kind == "touch";
        releases += request.kind == "release";
    }
    EXPECT_EQ(touches, kRounds * kEditsPerRound);
    EXPECT_EQ(releases, kRounds * kEditsPerRound);
    int downs = 0, ups = 0;
    for (const auto& call : container.takeCalls()) {
        downs += call.rfind("down gain", 0) == 0;
        ups += call.rfind("up gain", 0) == 0;
    }
    EXPECT_EQ(downs, clicks);
    EXPECT_EQ(ups, clicks);
    gui.reset();
}

} // namespace

} // namespace aax_wrapper_gui_stress_test

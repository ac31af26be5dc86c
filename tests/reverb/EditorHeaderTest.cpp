// The editor's header and what it opens, over the real plug-in and the compiled editor at backing
// scales 1 and 2: A/B switching and copying, the about and help panels (modal, closed by a click or
// Escape), the status text, the picture gallery fed through the real picture loader, and the splash
// of the first editor, which lets presses through.

#include "EditorScriptFixture.h"

#include "platform/DispatchQueue.h"
#include "reverb/BitMapLoader.h"
#include "reverb/Plugin.h"
#include "support/PollUntil.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace editor_header_test {

namespace {

using halvo::test::joinedLines;
using halvo::test::nearColor;
using halvo::test::pixelAt;

constexpr int kEscape = 27;
// Window units: the viewport starts 60 below the window's top.
constexpr double kViewportTop = 60.0;

class EditorHeaderTest : public halvo::test::EditorScriptFixture {
  protected:
    halvo::tarrow::Plugin& reverbPlugin() { return halvo::test::reverb(*plugin); }

    // Runs the main thread's queue until the picture loader has answered every request.
    void waitForPictures() {
        ASSERT_TRUE(halvo::test::pollUntil([&] {
            platform::drainMainQueue();
            return reverbPlugin().getBitmapLoader().loadingCount() == 0;
        }));
        platform::drainMainQueue();
    }

    std::filesystem::path picturesFolder() const {
        return std::filesystem::path(folders.root()) /
               "local/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo/OTR_Pictures";
    }

    // A picture of one colour, 2.5 times as wide as high like the hall plans.
    void writePicture(const std::string& name, std::uint32_t argb) {
        std::filesystem::create_directories(picturesFolder());
        Toolkit::Bitmap bitmap;
        ASSERT_TRUE(bitmap.init(180, 72));
        bitmap.fillColor(argb);
        ASSERT_TRUE(bitmap.saveToFile((picturesFolder() / name).c_str()));
    }

    std::uint32_t pixel(double ux, double uy) {
        editor->paint(0);
        return pixelAt(*editor, GetParam(), ux, uy);
    }

    void expectNoScriptError() { EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors()); }
};

// --- A/B ------------------------------------------------------------------------------------------

TEST_P(EditorHeaderTest, LettersSwitchBetweenTwoStatesAndCopyMakesThemEqual) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    const int index = plugin->getParameterIndex("sourceCenter");
    ASSERT_GE(index, 0);
    const float start = plugin->getParameterValue(index);
    // Normalised values: exact but for the float round trip through the state text.
    constexpr float kTolerance = 1e-4f;

    plugin->setParameterValue(index, 0.8f);
    clickOn("pluginWidget.titleWidget.bButton");
    EXPECT_EQ(evaluate("data.abLetter"), "B");
    EXPECT_EQ(evaluate("pluginWidget.titleWidget.bButton.checked"), "true");
    EXPECT_EQ(evaluate("pluginWidget.titleWidget.aButton.checked"), "false");
    EXPECT_NEAR(plugin->getParameterValue(index), start, kTolerance);
    // The checked letter wears the lit face (left edge of B, clear of its letter).
    EXPECT_PRED2(nearColor, pixel(530 + 30 + 3, 30), 0xFFC70039u);
    editor->tick();

    clickOn("pluginWidget.titleWidget.aButton");
    EXPECT_EQ(evaluate("data.abLetter"), "A");
    EXPECT_NEAR(plugin->getParameterValue(index), 0.8f, kTolerance);
    editor->tick();

    // A second click on the letter heard changes nothing.
    clickOn("pluginWidget.titleWidget.aButton");
    EXPECT_NEAR(plugin->getParameterValue(index), 0.8f, kTolerance);

    plugin->setParameterValue(index, 0.3f);
    clickOn("pluginWidget.titleWidget.copyButton");
    EXPECT_EQ(evaluate("data.abLetter"), "A");
    clickOn("pluginWidget.titleWidget.bButton");
    EXPECT_EQ(evaluate("data.abLetter"), "B");
    EXPECT_NEAR(plugin->getParameterValue(index), 0.3f, kTolerance);
    expectNoScriptError();
}

// --- about and help -------------------------------------------------------------------------------

TEST_P(EditorHeaderTest, LogoOpensAboutWhichIsModalAndClosesByEscapeOrClick) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    clickOn("pluginWidget.titleWidget.logoButton");
    ASSERT_EQ(evaluate("pluginWidget.panel != null"), "true");
    const std::string text = evaluate("pluginWidget.panel.body.text()");
    for (const std::string& expected :
         {std::string("Ostrell Tarrow Reverb Vemo"), std::string("HALVO"),
          "Version " + std::string(plugin->getVersionText()), std::string("Open Sans (Apache License 2.0)"),
          std::string("Manrope (SIL Open Font License 1.1)")})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
    // Panel ground: 640 wide, centred; 10 in from its left edge lies clear of the text.
    EXPECT_PRED2(nearColor, pixel(170, 335), 0xFF172C42u);

    // Modal: a click on the EQ page button closes the panel and reaches nothing else.
    const std::string page = evaluate("data.page");
    click(550, kViewportTop + 19);
    EXPECT_EQ(evaluate("pluginWidget.panel == null"), "true");
    EXPECT_EQ(evaluate("modalWidget.len()"), "0");
    EXPECT_EQ(evaluate("data.page"), page);

    clickOn("pluginWidget.titleWidget.logoButton");
    ASSERT_EQ(evaluate("pluginWidget.panel != null"), "true");
    EXPECT_TRUE(editor->keyDown(0, kEscape));
    EXPECT_EQ(evaluate("pluginWidget.panel == null"), "true");
    EXPECT_EQ(evaluate("modalWidget.len()"), "0");
    editor->paint(0);
    expectNoScriptError();
}

TEST_P(EditorHeaderTest, HelpButtonOpensTheEditorsHelp) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    clickOn("pluginWidget.titleWidget.helpButton");
    ASSERT_EQ(evaluate("pluginWidget.panel != null"), "true");
    const std::string text = evaluate("pluginWidget.panel.body.text()");
    EXPECT_EQ(text.rfind("Help\n", 0), 0u) << text;
    EXPECT_NE(text.find("arrow keys"), std::string::npos) << text;
    EXPECT_EQ(evaluate("manualUrl"), "");
    EXPECT_TRUE(editor->keyDown(0, kEscape));
    EXPECT_EQ(evaluate("pluginWidget.panel == null"), "true");
    expectNoScriptError();
}

// --- status ---------------------------------------------------------------------------------------

TEST_P(EditorHeaderTest, StatusShowsTheSampleRateAndFormat) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    struct Case {
        const char* rate;
        const char* text;
    };
    const Case cases[] = {{"44100", "44.1 kHz"}, {"48000", "48 kHz"},   {"88200", "88.2 kHz"},
                          {"96000", "96 kHz"},   {"192000", "192 kHz"}, {"0", "-- kHz"}};
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(std::string("sampleRateText(") + c.rate + ")"), c.text) << c.rate;

    const double rate = plugin->getSampleRate();
    std::string expected = evaluate("sampleRateText(" + std::to_string(static_cast<int>(rate)) + ")");
    const std::string format = plugin->getPluginFormat();
    if (!format.empty())
        expected += " " + format;
    EXPECT_EQ(evaluate("pluginWidget.titleWidget.status.text()"), expected);
    expectNoScriptError();
}

TEST_P(EditorHeaderTest, StatusSaysWhyTheHallIsSilentAtARateItCannotPlay) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    const struct {
        float rate;
        bool dry;
    } cases[] = {{1234.5678f, true}, {2902.0f, false}, {384000.0f, false}, {1234567.8f, true}};
    for (const auto& c : cases) {
        plugin->setSampleRate(c.rate);
        const std::string condition = evaluate("pluginWidget.titleWidget.status.statusLines()[2]");
        if (c.dry)
            EXPECT_EQ(condition, "Dry only: the hall plays at 2.9 to 384 kHz") << c.rate;
        else
            EXPECT_EQ(condition, "") << c.rate;
    }
    expectNoScriptError();
}

// --- gallery --------------------------------------------------------------------------------------

TEST_P(EditorHeaderTest, GalleryShowsLoadedPicturesInTheStagesPlaceAndSteps) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    // The editor asked for its pictures when it opened; none is there yet.
    waitForPictures();
    EXPECT_EQ(evaluate("tarrowGallery.view.placeholder"), "No picture: orchestra.png");

    const std::uint32_t colours[] = {0xFF2080C0u, 0xFFC08020u, 0xFF40A040u};
    writePicture("orchestra.png", colours[0]);
    writePicture("drums_vocals.png", colours[1]);
    writePicture("general.png", colours[2]);

    // The gallery button: (620, 6) 140 x 26 in the viewport. Shown, missing pictures are asked again.
    click(690, kViewportTop + 19);
    EXPECT_EQ(evaluate("data.gallery"), "true");
    EXPECT_EQ(evaluate("tarrowGallery.isVisible()"), "true");
    EXPECT_EQ(evaluate("widget.selection.isVisible()"), "false");
    EXPECT_EQ(evaluate("galleryButton.checked"), "true");
    waitForPictures();
    EXPECT_EQ(evaluate("tarrowGallery.view.hasImage()"), "true");

    // The picture's middle: the stage (30, 40) 900 x 360 less its 30-unit button bar.
    const double mx = 30 + 450;
    const double my = kViewportTop + 40 + 165;
    EXPECT_PRED2(nearColor, pixel(mx, my), colours[0]);

    clickOn("tarrowGallery.nextButton");
    EXPECT_EQ(evaluate("data.galleryIndex"), "1");
    EXPECT_PRED2(nearColor, pixel(mx, my), colours[1]);
    clickOn("tarrowGallery.previousButton");
    editor->tick();
    clickOn("tarrowGallery.previousButton");
    EXPECT_EQ(evaluate("data.galleryIndex"), "2");
    EXPECT_PRED2(nearColor, pixel(mx, my), colours[2]);

    clickOn("tarrowGallery.closeButton");
    EXPECT_EQ(evaluate("data.gallery"), "false");
    EXPECT_EQ(evaluate("tarrowGallery.isVisible()"), "false");
    EXPECT_EQ(evaluate("widget.selection.isVisible() || widget.eq.isVisible()"), "true");
    EXPECT_EQ(evaluate("galleryButton.checked"), "false");
    expectNoScriptError();
}

TEST_P(EditorHeaderTest, GalleryDataIsCheckedOnLoad) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    struct Case {
        const char* loaded;
        const char* gallery;
        const char* index;
    };
    const Case cases[] = {{"{gallery = true, galleryIndex = 2}", "true", "2"},
                          {"{gallery = 1, galleryIndex = 3}", "false", "0"},
                          {"{galleryIndex = -1}", "false", "0"},
                          {"{galleryIndex = 1.5}", "false", "0"}};
    for (const Case& c : cases) {
        run(std::string("loadData(") + c.loaded + ");");
        EXPECT_EQ(evaluate("data.gallery"), c.gallery) << c.loaded;
        EXPECT_EQ(evaluate("data.galleryIndex"), c.index) << c.loaded;
        EXPECT_EQ(evaluate("tarrowGallery.isVisible()"), c.gallery) << c.loaded;
    }
    waitForPictures();
    editor->paint(0);
    expectNoScriptError();
}

// --- splash ---------------------------------------------------------------------------------------

TEST_P(EditorHeaderTest, SplashShowsFromTheFirstTickAndLetsPressesThrough) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    ASSERT_EQ(evaluate("pluginWidget.splash != null"), "true");
    EXPECT_EQ(evaluate("pluginWidget.splash.isShowing()"), "false");
    editor->tick();
    EXPECT_EQ(evaluate("pluginWidget.splash.isShowing()"), "true");
    // The card (300, 275) 360 x 120; 5 in from its left edge lies clear of the logo.
    EXPECT_PRED2(nearColor, pixel(305, 335), 0xFF172C42u);

    // A press on the EQ page button under the splash reaches it and ends the splash.
    click(550, kViewportTop + 19);
    EXPECT_EQ(evaluate("data.page"), "3");
    EXPECT_EQ(evaluate("pluginWidget.splash == null"), "true");
    expectNoScriptError();
}

TEST_P(EditorHeaderTest, SplashEndsAfterItsTimeAndShowsOnceInAProcess) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    ASSERT_EQ(evaluate("pluginWidget.splash != null"), "true");
    const int ticks = evaluateInt("kSplashTicks");
    EXPECT_EQ(ticks, 48); // 0.8 s at 60 ticks a second
    for (int i = 0; i < ticks; ++i)
        editor->tick();
    EXPECT_EQ(evaluate("pluginWidget.splash.isShowing()"), "true");
    editor->tick();
    EXPECT_EQ(evaluate("pluginWidget.splash == null"), "true");

    // A second editor in the process, while this one is open: no splash.
    auto secondPlugin = halvo::test::makePlugin();
    auto* second = dynamic_cast<Toolkit::PluginGuiSquirrel*>(createPluginGui());
    ASSERT_NE(second, nullptr);
    auto secondHost = platform::NSWindow::windowWithNativeParent(headless->createHostWindow({960, 670}));
    auto secondView = std::make_unique<ToolkitViewCocoa>(second, secondPlugin.get());
    secondView->attach(secondHost->contentView());
    // The fixture's probes read `editor`: point them at the second one for a moment.
    std::swap(editor, second);
    const std::string secondSplash = evaluate("pluginWidget.splash == null");
    std::swap(editor, second);
    EXPECT_EQ(secondSplash, "true");
    secondView.reset();
    secondHost.reset();
    secondPlugin.reset();
    expectNoScriptError();
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorHeaderTest, testing::Values(1.0, 2.0));

} // namespace

} // namespace editor_header_test

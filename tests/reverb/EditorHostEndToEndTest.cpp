// The reverb plug-in with a script editor in the headless window layer on a 2x screen, driven as a
// host drives it: automation from the audio thread, frames, host saves, closing and reopening.

#include "PluginTestSupport.h"

#include "dsp/FadedProcessor.h"
#include "dsp/SampleBuffer.h"
#include "platform/appkit/HeadlessFixture.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/PluginParameters.h"
#include "support/HeapUsage.h"
#include "support/PollUntil.h"
#include "toolkit_multiwindow/drawing/BitmapCache.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/SVGCache.h"
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"
#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaView.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"

#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/NSWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {
namespace editor_host_end_to_end_test {
namespace {

using tarrow::PluginParameters;

// 100 x 50 points; the script answers in pixels of the scale it is given. Its paint fills the
// window with (page, 255 * last dry/wet value heard, 0x40); a click stores its x as the page.
const std::string kEditorScript = R"(
scale := 1.0;
pixels := null;
state := { page = 0 };
heard := {};
function setScaleFactor(s) { ::scale = s; }
function init() {}
function wide() { return (100 * scale).tointeger(); }
function high() { return (50 * scale).tointeger(); }
function redraw() { os.updateWindow(0, 0, 0, wide(), high()); }
function getWindowIds() { return [0]; }
function getParentWindowId(id) { return -1; }
function getWidth(id) { return wide(); }
function getHeight(id) { return high(); }
function getMinWidth(id) { return wide(); }
function getMinHeight(id) { return high(); }
function getMaxWidth(id) { return wide(); }
function getMaxHeight(id) { return high(); }
function getBytesPerRow(id) { return wide() * 4; }
function getWindowFlags(id) { return 0; }
function getWindowAlpha(id) { return 1.0; }
function isWindowVisible(id) { return true; }
function getDragDropEnabled(id) { return false; }
function setWindowScale(id, s) { ::scale = s; }
function setWindowGeometry(id, x, y, w, h) {}
function windowDestroyed(id) {}
function closeWindow(id) {}
function modifiersChanged(id) {}
function mouseMove(id, x, y) { return false; }
function mouseLeave(id) {}
function mouseUp(id, x, y, button) { return true; }
function mouseDown(id, x, y, button) { state.page = x; redraw(); return true; }
function getPixels(id) { return pixels == null ? null : userDataPointer(pixels); }
function paint(id) {
    if (pixels == null || userDataSize(pixels) != wide() * high() * 4)
        ::pixels = pixelBuffer(wide(), high());
    var shade = (DRYWET in heard) ? (heard[DRYWET] * 255).tointeger() : 0;
    fillPixels(pixels, state.page, shade, 0x40);
}
function tick() {
    var changed = false;
    foreach (word in getPostedNotifications()) {
        if ((word >> 16) == 2) {
            var index = word & 0xFFFF;
            heard[index] := dsp.getParameterValue(index);
            changed = true;
        }
    }
    if (changed) redraw();
}
function saveData() { return state; }
function loadData(data) { if (typeof data == "table" && "page" in data) state.page = data.page; }
)";

constexpr int kPointsWide = 100;
constexpr int kPointsHigh = 50;

// pixelBuffer(width, height): a zeroed userdata of RGBA pixels, freed with the engine.
SQInteger scriptPixelBuffer(HSQUIRRELVM v) {
    SQInteger width = 0;
    SQInteger height = 0;
    if (sq_gettop(v) < 3 || SQ_FAILED(sq_getinteger(v, 2, &width)) ||
        SQ_FAILED(sq_getinteger(v, 3, &height)) || width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return sq_throwerror(v, "pixelBuffer expects a width and a height");
    const auto bytes = static_cast<std::size_t>(width * height * 4);
    std::memset(sq_newuserdata(v, bytes), 0, bytes);
    return 1;
}

// fillPixels(buffer, r, g, b): every pixel opaque in that colour.
SQInteger scriptFillPixels(HSQUIRRELVM v) {
    SQUserPointer data = nullptr;
    SQInteger rgb[3] = {};
    if (sq_gettop(v) < 5 || SQ_FAILED(sq_getuserdata(v, 2, &data, nullptr)))
        return sq_throwerror(v, "fillPixels expects a buffer and three channels");
    for (int i = 0; i < 3; ++i)
        if (SQ_FAILED(sq_getinteger(v, 3 + i, &rgb[i])))
            return sq_throwerror(v, "fillPixels expects a buffer and three channels");
    const std::uint8_t pixel[4] = {static_cast<std::uint8_t>(rgb[0] & 0xFF),
                                   static_cast<std::uint8_t>(rgb[1] & 0xFF),
                                   static_cast<std::uint8_t>(rgb[2] & 0xFF), 0xFF};
    auto* bytes = static_cast<std::uint8_t*>(data);
    const auto size = static_cast<std::size_t>(sq_getsize(v, 2)) / 4 * 4;
    if (size == 0)
        return 0;
    // One pixel, then doubling copies: this runs a thousand times in the slowest trees.
    std::memcpy(bytes, pixel, 4);
    for (std::size_t filled = 4; filled < size; filled *= 2)
        std::memcpy(bytes + filled, bytes, std::min(filled, size - filled));
    return 0;
}

std::string printedText;

void capturePrint(HSQUIRRELVM, const SQChar* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    printedText += line;
}

class EditorHostTest : public HeadlessFixture {
  protected:
    EditorHostTest() {
        host = platform::NSWindow::windowWithNativeParent(
            headless->createHostWindow({kPointsWide, kPointsHigh}));
    }
    ~EditorHostTest() override {
        view.reset();
        plugin.reset();
        host.reset();
    }

    // The view makes the editor (create) and attaches it to the host's view, as an adapter does.
    void openEditor() {
        auto* editor =
            new Toolkit::PluginGuiSquirrel(reinterpret_cast<const unsigned char*>(kEditorScript.data()),
                                           static_cast<std::uint32_t>(kEditorScript.size()), false);
        view = std::make_unique<ToolkitViewCocoa>(editor, plugin.get());
        // Tests check gui: it stays null when the editor script did not run.
        if (editor->engine() == nullptr)
            return;
        gui = editor;
        HSQUIRRELVM v = gui->engine();
        sq_setprintfunc(v, &capturePrint);
        sq_pushroottable(v);
        for (auto [name, function] :
             {std::pair{"pixelBuffer", &scriptPixelBuffer}, std::pair{"fillPixels", &scriptFillPixels}}) {
            sq_pushstring(v, name, -1);
            sq_newclosure(v, function, 0);
            sq_newslot(v, -3, SQFalse);
        }
        sq_pushstring(v, "DRYWET", -1);
        sq_pushinteger(v, PluginParameters::kDryWet);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        view->attach(host->contentView());
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    }
    void closeEditor() {
        view.reset();
        gui = nullptr;
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    }
    // One sixtieth of a second on the GUI thread: a tick and what it asked to be drawn.
    void frame() {
        clock.advance(1.0 / 60.0);
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    }

    // The text of a script expression evaluated in the editor's engine, "" when it fails.
    std::string scriptValue(const std::string& expression) const {
        HSQUIRRELVM v = gui->engine();
        const SQInteger top = sq_gettop(v);
        const std::string text = "return (" + expression + ").tostring();";
        std::string out;
        if (SQ_SUCCEEDED(
                sq_compilebuffer(v, text.data(), static_cast<SQInteger>(text.size()), "probe", SQTrue))) {
            sq_pushroottable(v);
            const SQChar* s = nullptr;
            if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)) && SQ_SUCCEEDED(sq_getstring(v, -1, &s)))
                out = s;
        }
        sq_settop(v, top);
        return out;
    }

    // The host's device pixel (rows from the top) as bytes R, G, B, A.
    std::array<std::uint8_t, 4> hostPixel(int x, int y) const {
        std::array<std::uint8_t, 4> pixel{};
        std::memcpy(pixel.data(),
                    host->backingPixels() + (static_cast<std::size_t>(y) * host->backingWidth() + x) * 4, 4);
        return pixel;
    }

    // A click at a point of the editor's view.
    void click(double x, double y) {
        const platform::NSPoint at = view->viewFor(0)->convertPointToView({x, y}, nullptr);
        headless->injectMouse(host.get(), platform::NSEventType::LeftMouseDown, at);
        headless->injectMouse(host.get(), platform::NSEventType::LeftMouseUp, at);
    }

    // The editor data in a state blob, read back through a second plug-in.
    static nlohmann::json guiDataOf(const std::vector<char>& state) {
        PluginPointer reader = makePlugin();
        if (!reader->setState(state.data(), static_cast<int>(state.size())))
            return nullptr;
        const nlohmann::json& meta = reader->metaNode();
        return meta.is_object() && meta.contains("gui") ? meta["gui"] : nlohmann::json();
    }
    std::vector<char> hostSave() {
        char* data = nullptr;
        const int size = plugin->getState(&data);
        std::vector<char> bytes(data, data + std::max(size, 0));
        plugin->freeState(data);
        return bytes;
    }

    FolderRootOverride folders;
    PluginPointer plugin = makePlugin();
    platform::Ref<platform::NSWindow> host;
    std::unique_ptr<ToolkitViewCocoa> view;
    Toolkit::PluginGuiSquirrel* gui = nullptr;
};

TEST_F(EditorHostTest, AutomationFromTheAudioThreadReachesTheScriptThroughTick) {
    startPlugin(*plugin, 48000.0f, 256);
    printedText.clear();
    openEditor();
    ASSERT_NE(gui, nullptr);
    ASSERT_EQ(host->backingWidth(), 2 * kPointsWide);
    EXPECT_EQ(scriptValue("scale"), "2");

    // The audio thread sweeps dry/wet while processing; the GUI thread keeps ticking meanwhile.
    constexpr int kBlocks = 200;
    constexpr float kLast = 0.5f; // no earlier block sets it
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> in(256, 0.0f);
        std::vector<float> out[2] = {std::vector<float>(256), std::vector<float>(256)};
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        for (int block = 0; block < kBlocks; ++block) {
            const float value = block + 1 == kBlocks ? kLast : static_cast<float>(block % 10) / 10.0f + 0.05f;
            plugin->setParameterValue(PluginParameters::kDryWet, value);
            plugin->process(inputs, outputs, 256);
        }
        done.store(true);
    });
    while (!done.load())
        frame();
    audio.join();
    frame();
    // The first chain is built on a loader thread and taken in by the first block that is not
    // silent: play until it lands, so that no build of this instance outlives the test (what the
    // build makes once per process would appear in the next test's heap).
    const auto& engine = reverb(*plugin).getImpulseAudioProcessor();
    ASSERT_TRUE(pollUntil([&] {
        std::vector<float> quiet(256, 0.01f);
        float* channels[2] = {quiet.data(), quiet.data()};
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        plugin->process(channels, outputs, 256);
        const auto* faded = engine.getFadedProcessor();
        return faded->getCurrent() != nullptr && faded->getNext() == nullptr;
    }));

    const float expected = plugin->getParameterValue(PluginParameters::kDryWet);
    EXPECT_NEAR(expected, kLast, 1e-6f);
    const std::string heard = scriptValue("heard[DRYWET]");
    ASSERT_FALSE(heard.empty()) << "the change never reached the script";
    EXPECT_FLOAT_EQ(std::stof(heard), expected);
    EXPECT_EQ(printedText, "");

    // The frame the tick asked for: the dry/wet value painted over every device pixel.
    const auto shade = static_cast<std::uint8_t>(std::lround(std::trunc(expected * 255.0f)));
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{199, 0}, std::pair{0, 99}, std::pair{199, 99}}) {
        const auto pixel = hostPixel(x, y);
        EXPECT_EQ(pixel[0], 0) << x << ", " << y;
        EXPECT_EQ(pixel[1], shade) << x << ", " << y;
        EXPECT_EQ(pixel[2], 0x40) << x << ", " << y;
        EXPECT_EQ(pixel[3], 0xFF) << x << ", " << y;
    }
}

TEST_F(EditorHostTest, ReopeningRestoresTheEditorDataAndAHostSaveCarriesIt) {
    openEditor();
    ASSERT_NE(gui, nullptr);
    // A click at 30 points is pixel 60 on the 2x screen.
    click(30, 10);
    platform::NSRunLoop::mainRunLoop().runUntilIdle();
    EXPECT_EQ(scriptValue("state.page"), "60");
    EXPECT_EQ(hostPixel(10, 10)[0], 60) << "the click's frame";

    // A host saving on the GUI thread with the editor open stores what the script says now.
    const std::vector<char> saved = hostSave();
    EXPECT_EQ(guiDataOf(saved), (nlohmann::json{{"page", 60}}));

    closeEditor();
    EXPECT_EQ(plugin->metaNode()["gui"], (nlohmann::json{{"page", 60}}));
    openEditor();
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(scriptValue("state.page"), "60");
    EXPECT_EQ(hostPixel(10, 10)[0], 60) << "the reopened editor's first frame";

    // The saved state loaded into the plug-in reaches the open editor too.
    click(20, 10);
    platform::NSRunLoop::mainRunLoop().runUntilIdle();
    EXPECT_EQ(scriptValue("state.page"), "40");
    ASSERT_TRUE(plugin->setState(saved.data(), static_cast<int>(saved.size())));
    platform::NSRunLoop::mainRunLoop().runUntilIdle();
    EXPECT_EQ(scriptValue("state.page"), "60");
}

TEST_F(EditorHostTest, ASaveFromAnotherThreadCarriesTheDataTheScriptLastGave) {
    openEditor();
    ASSERT_NE(gui, nullptr);
    click(25, 10);
    platform::NSRunLoop::mainRunLoop().runUntilIdle();
    // The copy for other threads is refreshed from tick once a second.
    for (int i = 0; i < Toolkit::PluginGuiSquirrel::kTicksPerDataRefresh; ++i)
        frame();
    std::vector<char> saved;
    std::thread saver([&] { saved = hostSave(); });
    saver.join();
    EXPECT_EQ(guiDataOf(saved), (nlohmann::json{{"page", 50}}));
}

TEST_F(EditorHostTest, ManyOpenAndCloseCyclesLeaveTheHeapAndTheCachesAsTheyWere) {
    // 250 cycles against 16 KB of slack catch what 1,000 against 64 KB did: anything kept per
    // editor from 64 bytes up (at a quarter of the time under the sanitizers).
    constexpr int kCycles = 250;
    // Engines that earlier tests released are freed by the deleter first: what that makes once
    // per process is no editor's.
    ASSERT_TRUE(pollUntil([] { return dsp::SampleBuffer::getMappedBytes() == 0; }));
    // Whatever a process makes once for its first editor is made before the baseline.
    openEditor();
    frame();
    closeEditor();
    const std::size_t heapBefore = HeapUsage::bytesInUse();
    const int bitmapHandles = Toolkit::BitmapCache::handleCount();
    const int svgHandles = Toolkit::SVGCache::handleCount();
    printedText.clear();

    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        openEditor();
        ASSERT_NE(gui, nullptr) << cycle;
        frame();
        closeEditor();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    RecordProperty("seconds", std::to_string(took.count()));

    EXPECT_EQ(printedText, "");
    EXPECT_EQ(Toolkit::BitmapCache::handleCount(), bitmapHandles);
    EXPECT_EQ(Toolkit::SVGCache::handleCount(), svgHandles);
    // No editor keeps the font cache: the one asked for now is held by this test alone.
    EXPECT_EQ(Toolkit::FontCache::getInstance().use_count(), 1);
    // A few kilobytes of allocator bookkeeping may come and go; a leak of one engine per cycle
    // would be megabytes.
    constexpr std::size_t kSlack = 16 * 1024;
    const std::size_t heapAfter = HeapUsage::bytesInUse();
    RecordProperty("heapGrowth",
                   std::to_string(static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore)));
    EXPECT_LE(heapAfter, heapBefore + kSlack);
}

} // namespace
} // namespace editor_host_end_to_end_test
} // namespace halvo::test

// The compiled editor script over the real plug-in from the factory, in the headless window layer at
// the backing scale of the test's parameter: probes into its engine, clicks in units, pixel reads.

#pragma once

#include "PluginTestSupport.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/HeadlessBackend.h"
#include "platform/appkit/ManualClock.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSRunLoop.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/Ref.h"
#include "script/SquirrelApi.h"
#include "script/sqrat/Exception.h"
#include "toolkit_multiwindow/drawing/BitmapCache.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/SVGCache.h"
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cstddef>
#include <utility>

namespace halvo::test {

// Virtual key codes as the host sends them.
namespace keys {
constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;
} // namespace keys

// Everything the plug-in's log receives meanwhile: the editor's prints land there once the plug-in
// has bound its script interface. Error lines are kept as they arrive, so checking for them after
// every event of a long run costs nothing and none scrolls out of the ring.
class PrintCapture {
  public:
    PrintCapture() : previous(spdlog::default_logger()), sink(std::make_shared<Sink>()) {
        sink->set_pattern("%v");
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("editor-script", sink));
    }
    ~PrintCapture() { spdlog::set_default_logger(previous); }
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    std::string text() const { return sink->text(); }
    // Lines that report a script failure.
    std::vector<std::string> errors() const { return sink->errors(); }

  private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
      public:
        std::string text() {
            std::lock_guard<std::mutex> lock(mutex_);
            std::string all;
            for (const auto& line : lines)
                all += line;
            return all;
        }
        std::vector<std::string> errors() {
            std::lock_guard<std::mutex> lock(mutex_);
            return errorLines;
        }

      protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(message, formatted);
            std::string line(formatted.data(), formatted.size());
            if (line.find("rror") != std::string::npos || line.find("AN ERROR") != std::string::npos ||
                line.find("not found") != std::string::npos)
                errorLines.push_back(line);
            if (lines.size() == kKeptLines)
                lines.pop_front();
            lines.push_back(std::move(line));
        }
        void flush_() override {}

      private:
        static constexpr std::size_t kKeptLines = 4096;
        std::deque<std::string> lines;
        std::vector<std::string> errorLines;
    };

    std::shared_ptr<spdlog::logger> previous;
    std::shared_ptr<Sink> sink;
};

inline std::string joinedLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines)
        all += line;
    return all;
}

// The pictures, SVG images and typefaces the editor makes from its embedded assets live in
// process-wide caches that empty when the last editor closes; decoding them again is most of an
// editor's opening under the sanitizers. The tests of a suite keep them between their editors.
// Each editor still opens as the first one of a process would: the splash mark goes before it
// opens, and caches holding anything else than the assets the first editor registered are let go
// and filled anew.
class EditorAssetKeeper {
  public:
    static EditorAssetKeeper& instance() {
        static EditorAssetKeeper keeper;
        return keeper;
    }

    void beforeOpen() {
        if (bitmaps == nullptr)
            return;
        Toolkit::BitmapCache::remove(kSplashMark);
        if (Toolkit::BitmapCache::entryCount() != bitmapCount || Toolkit::SVGCache::entryCount() != svgCount)
            release();
    }
    void afterOpen() {
        if (bitmaps != nullptr)
            return;
        Toolkit::BitmapCache::remove(kSplashMark);
        bitmaps = std::make_unique<Toolkit::BitmapCache>();
        svgs = std::make_unique<Toolkit::SVGCache>();
        fonts = Toolkit::FontCache::getInstance();
        bitmapCount = Toolkit::BitmapCache::entryCount();
        svgCount = Toolkit::SVGCache::entryCount();
    }
    void release() {
        bitmaps.reset();
        svgs.reset();
        fonts.reset();
    }

  private:
    static constexpr const char* kSplashMark = "splash.shown";
    std::unique_ptr<Toolkit::BitmapCache> bitmaps;
    std::unique_ptr<Toolkit::SVGCache> svgs;
    std::shared_ptr<Toolkit::FontCache> fonts;
    int bitmapCount = 0;
    int svgCount = 0;
};

// The text of a script expression evaluated at the root of an editor's engine ("<failed>" when it
// raises).
inline std::string evaluateIn(Toolkit::PluginGuiSquirrel* gui, const std::string& expression) {
    HSQUIRRELVM v = gui != nullptr ? gui->engine() : nullptr;
    if (v == nullptr)
        return "<no engine>";
    const SQInteger top = sq_gettop(v);
    const std::string code = "return (" + expression + ");";
    std::string out = "<failed>";
    if (SQ_SUCCEEDED(
            sq_compilebuffer(v, code.c_str(), static_cast<SQInteger>(code.size()), "probe", SQTrue))) {
        sq_pushroottable(v);
        if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue))) {
            sq_tostring(v, -1);
            const SQChar* text = nullptr;
            sq_getstring(v, -1, &text);
            out = text != nullptr ? text : "";
        }
    }
    sq_settop(v, top);
    return out;
}

class EditorScriptFixture : public testing::TestWithParam<double> {
  public:
    static void TearDownTestSuite() { EditorAssetKeeper::instance().release(); }

  protected:
    // How long the editor's asset caches last: over the suite, or (for tests of what an editor
    // makes and frees each time it opens) only as long as each editor.
    enum class AssetCaches { keptForTheSuite, perEditor };

    explicit EditorScriptFixture(AssetCaches caches = AssetCaches::keptForTheSuite) {
        const bool keep = caches == AssetCaches::keptForTheSuite;
        if (keep)
            EditorAssetKeeper::instance().beforeOpen();
        else
            EditorAssetKeeper::instance().release();
        auto backend = std::make_unique<platform::HeadlessBackend>();
        headless = backend.get();
        headless->setScreens(
            {{platform::NSMakeRect(0, 0, 1680, 1050), platform::NSMakeRect(0, 50, 1680, 975), GetParam()}});
        platform::Backend::install(std::move(backend));
        halvo::test::installInitPreset(folders.root());
        plugin = halvo::test::makePlugin();
        capture = std::make_unique<PrintCapture>();
        // The editor the factory hands a host.
        editor = dynamic_cast<Toolkit::PluginGuiSquirrel*>(createPluginGui());
        if (editor == nullptr)
            return;
        host = platform::NSWindow::windowWithNativeParent(headless->createHostWindow({960, 670}));
        // The view creates the editor; a failing "init" leaves as an exception, and the editor is
        // then still ours to end.
        try {
            view = std::make_unique<ToolkitViewCocoa>(editor, plugin.get());
        } catch (const Sqrat::Exception& error) {
            creationError = error.Message();
        } catch (...) {
            creationError = "unknown exception";
        }
        if (view == nullptr) {
            editor->destroy();
            editor = nullptr;
            return;
        }
        view->attach(host->contentView());
        if (keep)
            EditorAssetKeeper::instance().afterOpen();
    }
    ~EditorScriptFixture() override {
        view.reset();
        host.reset();
        platform::NSApplication::sharedApplication().activate();
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
        platform::Backend::install(nullptr);
        capture.reset();
        plugin.reset();
    }

    bool opened() const { return editor != nullptr && editor->engine() != nullptr; }
    int scale() const { return static_cast<int>(GetParam()); }

    // The text of a script expression evaluated at the root ("<failed>" when it raises).
    std::string evaluate(const std::string& expression) {
        return halvo::test::evaluateIn(editor, expression);
    }
    int evaluateInt(const std::string& expression) {
        return std::stoi(evaluate("(" + expression + ").tointeger()"));
    }
    void run(const std::string& statements) {
        HSQUIRRELVM v = editor != nullptr ? editor->engine() : nullptr;
        ASSERT_NE(v, nullptr);
        const SQInteger top = sq_gettop(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(
            v, statements.c_str(), static_cast<SQInteger>(statements.size()), "probe", SQTrue)));
        sq_pushroottable(v);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << capture->text();
        sq_settop(v, top);
    }

    // Pixels of window 0 for a point in units (zoom 1).
    int px(double units) const { return static_cast<int>(units * GetParam()); }
    void click(double ux, double uy, int button = 1) {
        editor->mouseDown(0, px(ux), px(uy), button);
        editor->mouseUp(0, px(ux), px(uy), button);
    }

    // The middle of a widget of window 0, named by a script expression, in units.
    std::pair<double, double> centreOf(const std::string& widget) {
        const std::string w = "(" + widget + ")";
        return {std::stod(evaluate(w + ".positionInWindow()[0] + " + w + ".width / 2.0")),
                std::stod(evaluate(w + ".positionInWindow()[1] + " + w + ".height / 2.0"))};
    }
    void clickOn(const std::string& widget, int button = 1) {
        const auto [ux, uy] = centreOf(widget);
        click(ux, uy, button);
    }

    FolderRootOverride folders;
    platform::ManualClock clock{10000.0};
    platform::HeadlessBackend* headless = nullptr;
    halvo::test::PluginPointer plugin;
    std::unique_ptr<PrintCapture> capture;
    Toolkit::PluginGuiSquirrel* editor = nullptr;
    platform::Ref<platform::NSWindow> host;
    std::unique_ptr<ToolkitViewCocoa> view;
    std::string creationError;
};

// ARGB of window 0's pixel at a point in units, from the buffer the host copies (bytes R, G, B, A).
inline std::uint32_t pixelAt(Toolkit::PluginGuiSquirrel& editor, double scale, double ux, double uy) {
    const auto* bytes = static_cast<const unsigned char*>(editor.getPixels(0));
    const auto x = static_cast<std::size_t>(ux * scale);
    const auto y = static_cast<std::size_t>(uy * scale);
    const unsigned char* p = bytes + y * static_cast<std::size_t>(editor.getBytesPerRow(0)) + x * 4;
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

// Each channel within a tolerance of 2 of 255.
inline bool nearColor(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        if (ca - cb > 2 || cb - ca > 2)
            return false;
    }
    return true;
}

// WCAG contrast ratio of two opaque ARGB colours (relative luminance of linearised sRGB).
inline double contrastRatio(std::uint32_t a, std::uint32_t b) {
    const auto luminance = [](std::uint32_t argb) {
        const auto linear = [](std::uint32_t channel) {
            const double c = static_cast<double>(channel & 0xFF) / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(argb >> 16) + 0.7152 * linear(argb >> 8) + 0.0722 * linear(argb);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast a text drawn in a box (window units) shows against `ground`: that of its pixel
// farthest from the ground, the glyphs' core as a reader sees it.
inline double textContrastIn(Toolkit::PluginGuiSquirrel& editor, double scale, double ux, double uy,
                             double uw, double uh, std::uint32_t ground) {
    double best = 1.0;
    for (int y = static_cast<int>(uy * scale); y < static_cast<int>((uy + uh) * scale); ++y)
        for (int x = static_cast<int>(ux * scale); x < static_cast<int>((ux + uw) * scale); ++x)
            best = std::max(best, contrastRatio(pixelAt(editor, 1.0, x, y), ground));
    return best;
}

} // namespace halvo::test

// The compiled editor under abuse: a seeded run of random input over every window it opens, its
// menus and dialogs, with host state loads in the middle of drags; and hostile editor data arriving
// with a state. Nothing may raise inside the script, the heap stays flat, bad data takes defaults.

#include "EditorScriptFixture.h"

#include "platform/appkit/NSRunLoop.h"
#include "support/HeapUsage.h"
#include "support/NestedJson.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace editor_reliability_test {

namespace {

using halvo::test::HeapUsage;
using halvo::test::joinedLines;

class EditorReliabilityTest : public halvo::test::EditorScriptFixture {
  protected:
    // Each editor embeds its assets anew: the heap must stay flat over that too.
    explicit EditorReliabilityTest(AssetCaches caches = AssetCaches::perEditor)
        : EditorScriptFixture(caches) {}

    std::vector<int> windowIds() {
        std::vector<int> ids(64, -1);
        const int count = editor->getWindowIds(ids.data());
        ids.resize(static_cast<std::size_t>(std::clamp(count, 0, 64)));
        return ids;
    }

    std::vector<char> hostSave() {
        char* bytes = nullptr;
        const int size = plugin->getState(&bytes);
        std::vector<char> saved(bytes, bytes + std::max(size, 0));
        plugin->freeState(bytes);
        return saved;
    }

    // The editor data as the plug-in hands it over with a loaded state (in its own meta node, which
    // the editor keeps pointing at).
    void deliverEditorData(nlohmann::json data) {
        nlohmann::json& meta = plugin->metaNode();
        if (!meta.is_object())
            meta = nlohmann::json::object();
        meta["gui"] = std::move(data);
        editor->notify(Toolkit::GuiDataLoaded, &meta);
        editor->tick();
    }

    std::string dataValue(const std::string& name) { return evaluate("data." + name); }

    // The heap with the window at zoom 1, the stage shown, positions that random clicks added in
    // preset-creation mode removed again (each is real model data) and the script's garbage
    // collected, so that measurements compare like with like.
    std::size_t heapInCanonicalState() {
        run("pluginWidget.setZoom(1.0); if (\"gallery\" in data.defaults) data.gallery = false; "
            "widget.showPage(0); "
            "if (hasImpulseModel()) while (impulse_vm.getNumberOfAvailablePositions() > "
            "initialPositionCount) "
            "impulse_vm.removePosition(impulse_vm.getNumberOfAvailablePositions() - 1); "
            "collectgarbage();");
        editor->paint(0);
        return HeapUsage::bytesInUse();
    }
};

// Virtual key codes the host passes: arrows, Return, Escape, Tab, Backspace, Delete, Home, End,
// a letter and a digit.
constexpr int kKeys[] = {37, 38, 39, 40, 13, 27, 9, 8, 46, 36, 35, 'A', '5'};
const char* const kTexts[] = {"a", "Z", "7", ".", " ", "\xC3\xA4", "\xE2\x99\xAA", "-12.5"};

TEST_P(EditorReliabilityTest, TwentyThousandRandomEventsRaiseNothingAndKeepTheHeapFlat) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    std::mt19937 random(20261214u);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(std::max(n, 1))); };

    run("initialPositionCount := hasImpulseModel() ? impulse_vm.getNumberOfAvailablePositions() : 0;");
    // States to load mid-drag: the one at the start and one after some random editing.
    const std::vector<char> first = hostSave();
    std::vector<char> later = first;
    std::size_t lowestHeap = 0;
    int buttonDown = 0;
    int downWindow = 0;
    constexpr int kEvents = 20000;
    constexpr int kWarmUp = 4000;
    constexpr int kHeapCheckEvery = 2000;

    for (int event = 0; event < kEvents; ++event) {
        const std::vector<int> ids = windowIds();
        ASSERT_FALSE(ids.empty()) << "at event " << event;
        const int id =
            buttonDown != 0 ? downWindow : ids[static_cast<std::size_t>(below(static_cast<int>(ids.size())))];
        const int width = std::max(editor->getWidth(id), 1);
        const int height = std::max(editor->getHeight(id), 1);
        const int x = below(width);
        const int y = below(height);
        const int kind = below(100);
        if (kind < 30) {
            editor->mouseMove(id, x, y);
        } else if (kind < 42) {
            if (buttonDown == 0) {
                buttonDown = below(4) == 0 ? 2 : 1;
                downWindow = id;
                editor->mouseDown(id, x, y, buttonDown);
            } else {
                editor->mouseUp(id, x, y, buttonDown);
                buttonDown = 0;
            }
        } else if (kind < 48) {
            // A click pair close together: a double click where the timing allows.
            editor->mouseDown(id, x, y, 1);
            editor->mouseUp(id, x, y, 1);
            editor->mouseDown(id, x, y, 1);
            editor->mouseUp(id, x, y, 1);
        } else if (kind < 54) {
            editor->mouseWheel(id, x, y, 0.0f, below(2) == 0 ? 1.0f : -1.0f);
        } else if (kind < 62) {
            editor->keyDown(id, kKeys[below(static_cast<int>(std::size(kKeys)))]);
        } else if (kind < 66) {
            editor->textInput(id, kTexts[below(static_cast<int>(std::size(kTexts)))]);
        } else if (kind < 67) {
            editor->mouseLeave(id);
        } else if (kind < 68) {
            // A host state load while the button may be down.
            const std::vector<char>& state = below(2) == 0 ? first : later;
            plugin->setState(state.data(), static_cast<int>(state.size()));
            platform::NSRunLoop::mainRunLoop().runUntilIdle();
        } else if (kind < 69) {
            later = hostSave();
        } else {
            editor->tick();
        }
        if (event % 97 == 0)
            for (const int window : windowIds())
                editor->paint(window);
        if (event >= kWarmUp && event % kHeapCheckEvery == 0 && buttonDown == 0) {
            const std::size_t heap = heapInCanonicalState();
            lowestHeap = lowestHeap == 0 ? heap : std::min(lowestHeap, heap);
        }
        if (!capture->errors().empty())
            FAIL() << "script error at event " << event << ": " << joinedLines(capture->errors());
    }
    if (buttonDown != 0)
        editor->mouseUp(downWindow, 0, 0, buttonDown);
    for (int i = 0; i < 30; ++i)
        editor->tick();
    // Caches filled once (a gallery picture is about 5 MB) may grow the heap in steps; a leak of a
    // few hundred bytes per event over the last 16,000 would not fit.
    EXPECT_LE(heapInCanonicalState(), lowestHeap + 8u * 1024u * 1024u);
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

// Opening and closing the real editor again and again: it embeds its fonts each time, and the heap
// must not grow with every editor (it did by about 0.9 MB an editor while each made new typefaces).
TEST_P(EditorReliabilityTest, EditorsOpenedAgainAndAgainLeaveTheHeapFlat) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    auto reopen = [this] {
        view.reset();
        platform::NSApplication::sharedApplication().activate();
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
        editor = dynamic_cast<Toolkit::PluginGuiSquirrel*>(createPluginGui());
        ASSERT_NE(editor, nullptr);
        view = std::make_unique<ToolkitViewCocoa>(editor, plugin.get());
        view->attach(host->contentView());
        editor->tick();
        editor->paint(0);
    };
    for (int cycle = 0; cycle < 3; ++cycle)
        reopen();
    const std::size_t baseline = HeapUsage::bytesInUse();
    constexpr int kCycles = 15;
    for (int cycle = 0; cycle < kCycles; ++cycle)
        reopen();
    EXPECT_LE(HeapUsage::bytesInUse(), baseline + 3u * 1024u * 1024u);
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorReliabilityTest, testing::Values(2.0));

class EditorHostileDataTest : public EditorReliabilityTest {
  protected:
    EditorHostileDataTest() : EditorReliabilityTest(AssetCaches::keptForTheSuite) {}
};

// Every registered name with a value of the wrong kind, out of range, or absurdly large.
TEST_P(EditorHostileDataTest, BadValuesTakeTheDefaults) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    const std::string names = evaluate("(function() { var s = \"\"; foreach (name, value in data.defaults) s "
                                       "+= name + \",\"; return s; })()");
    std::vector<std::string> registered;
    for (std::size_t at = 0, next; (next = names.find(',', at)) != std::string::npos; at = next + 1)
        registered.push_back(names.substr(at, next - at));
    ASSERT_FALSE(registered.empty());

    std::vector<std::string> defaults;
    for (const auto& name : registered)
        defaults.push_back(evaluate("data.defaults." + name));

    const nlohmann::json hugeArray = nlohmann::json(std::vector<int>(100000, 7));
    const nlohmann::json hostileValues[] = {
        "not a value",
        nlohmann::json::array({1, 2}),
        nlohmann::json::object({{"x", 1}}),
        1e308,
        -1e308,
        -123456789,
        123456789,
        nullptr,
        true,
        std::string(1 << 20, 'x'),
        hugeArray,
        nlohmann::json::parse(halvo::test::nestedJsonArrays(200)),
    };
    for (const auto& value : hostileValues) {
        nlohmann::json data = nlohmann::json::object();
        for (const auto& name : registered)
            data[name] = value;
        data["flow"] = value;
        data["unknown"] = value;
        deliverEditorData(std::move(data));
        for (std::size_t i = 0; i < registered.size(); ++i) {
            const std::string& name = registered[i];
            const std::string now = dataValue(name);
            // A value that happens to pass its check (true for a bool) may stay; anything else is the
            // default.
            if (now != defaults[i]) {
                EXPECT_EQ(now, value.is_string() ? value.get<std::string>() : value.dump())
                    << name << " took " << value.dump().substr(0, 40);
            }
        }
        EXPECT_EQ(evaluate("\"unknown\" in data.values"), "false");
        for (int i = 0; i < 3; ++i)
            editor->tick();
        editor->paint(0);
    }
    // A text that is not data at all, then a good value: the editor keeps working.
    deliverEditorData("garbage");
    deliverEditorData(nlohmann::json::object({{"page", 1}}));
    EXPECT_EQ(dataValue("page"), "1");
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

// A state nested beyond what the loader accepts is refused whole: the editor keeps what it had.
TEST_P(EditorHostileDataTest, AStateNestedTooDeeplyChangesNothing) {
    ASSERT_TRUE(opened()) << creationError << capture->text();
    deliverEditorData(nlohmann::json::object({{"page", 2}}));
    ASSERT_EQ(dataValue("page"), "2");
    const std::string deep =
        "{\"version\":0,\"data\":{\"meta\":{\"gui\":" + halvo::test::nestedJsonArrays(100000) + "}}}";
    EXPECT_FALSE(plugin->setState(deep.data(), static_cast<int>(deep.size())));
    platform::NSRunLoop::mainRunLoop().runUntilIdle();
    editor->tick();
    EXPECT_EQ(dataValue("page"), "2");
    EXPECT_TRUE(capture->errors().empty()) << joinedLines(capture->errors());
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorHostileDataTest, testing::Values(1.0, 2.0));

} // namespace

} // namespace editor_reliability_test

// Pictures the editors of one instance ask for, answered through the host's run loop: each goes to
// the editor that asked, and one editor closing leaves the other receiving its own. An editor that
// closes its view inside a picture's hand-over takes no second picture in that call.

#include "EditorScriptFixture.h"
#include "PluginTestSupport.h"

#include "common/utils/ThreadUtilities.h"
#include "platform/appkit/NSRunLoop.h"
#include "reverb/Plugin.h"
#include "script/SquirrelApi.h"
#include "support/PollUntil.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace halvo::test {
namespace editor_pictures_test {
namespace {

using Toolkit::PluginGuiSquirrel;

// Prints nothing: the plug-in sends the engine's prints to its log. "answers()" lists what arrived,
// sorted, since two pictures decode side by side.
const std::string kEditorScript =
    "class Parameter { constructor(i) {} }\n"
    "function setScaleFactor(s) {}\n"
    "function init() {}\n"
    "arrived := [];\n"
    "function setLoadedBitmap(id, bitmap) { ::arrived.append(id + \":\" + bitmap.width()); }\n"
    "function answers() { var a = clone ::arrived; a.sort(); var s = \"\"; foreach (x in a) s += x + \" \"; "
    "return s; }\n";

class EditorPicturesTest : public PluginFolderTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(utils::isMainThread());
        installPreset();
        plugin = makePlugin();
        const auto pictures =
            std::filesystem::path(folders.root()) /
            "local/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo/OTR_Pictures";
        std::filesystem::create_directories(pictures);
        for (const int width : {2, 3, 4}) {
            Toolkit::Bitmap bitmap;
            ASSERT_TRUE(bitmap.init(width, width));
            bitmap.fillColor(0xFF20C040);
            ASSERT_TRUE(bitmap.saveToFile((pictures / (std::to_string(width) + ".png")).c_str()));
        }
    }
    void TearDown() override {
        for (PluginGuiSquirrel*& editor : editors)
            close(editor);
        plugin.reset();
        platform::NSRunLoop::mainRunLoop().runUntilIdle();
    }

    PluginGuiSquirrel* open(const std::string& script = kEditorScript) {
        scripts.push_back(script);
        auto* editor = new PluginGuiSquirrel(reinterpret_cast<const unsigned char*>(scripts.back().data()),
                                             static_cast<std::uint32_t>(scripts.back().size()), false);
        EXPECT_TRUE(editor->create(plugin.get(), nullptr));
        editors.push_back(editor);
        return editor;
    }
    static void close(PluginGuiSquirrel*& editor) {
        if (editor != nullptr)
            editor->destroy();
        editor = nullptr;
    }

    // A call or expression in the editor's engine; its value as text ("<failed>" when it raises).
    static std::string run(PluginGuiSquirrel* editor, const std::string& expression) {
        return evaluateIn(editor, expression);
    }
    static std::string answers(PluginGuiSquirrel* editor) { return run(editor, "answers()"); }

    // Turns the host's run loop until every picture asked for is answered.
    void answerAll() {
        ASSERT_TRUE(pollUntil([&] {
            platform::NSRunLoop::mainRunLoop().runUntilIdle();
            return reverb(*plugin).getBitmapLoader().loadingCount() == 0;
        }));
    }

    PluginPointer plugin;
    std::vector<std::string> scripts;
    std::vector<PluginGuiSquirrel*> editors;
};

TEST_F(EditorPicturesTest, TwoEditorsEachReceiveTheirOwnPictures) {
    PluginGuiSquirrel* first = open();
    PluginGuiSquirrel* second = open();
    EXPECT_EQ(run(first, "plugin.loadBitmapAsync(9101, \"2.png\", 1.0)"), "null");
    EXPECT_EQ(run(second, "loadBitmapAsync(9102, \"3.png\", 1.0)"), "null");
    // The same id from both while its decode runs: one decode, an answer to each.
    EXPECT_EQ(run(first, "loadBitmapAsync(9103, \"4.png\", 1.0)"), "null");
    EXPECT_EQ(run(second, "loadBitmapAsync(9103, \"2.png\", 1.0)"), "null");
    answerAll();
    EXPECT_EQ(answers(first), "9101:2 9103:4 ");
    EXPECT_EQ(answers(second), "9102:3 9103:4 ");
}

// Either editor may close first: the one opened last (whose engine the plug-in learnt last) or the
// other.
class EditorPicturesCloseTest : public EditorPicturesTest, public testing::WithParamInterface<int> {};

TEST_P(EditorPicturesCloseTest, TheEditorLeftOpenStillReceivesPictures) {
    open();
    open();
    PluginGuiSquirrel*& closing = editors[static_cast<std::size_t>(GetParam())];
    PluginGuiSquirrel* staying = editors[static_cast<std::size_t>(1 - GetParam())];
    // Asked for just before the close: answered to nobody.
    EXPECT_EQ(run(closing, "loadBitmapAsync(9111, \"2.png\", 1.0)"), "null");
    close(closing);
    EXPECT_TRUE(reverb(*plugin).isGuiOpen()) << "the meters go on for the editor left open";
    EXPECT_EQ(run(staying, "loadBitmapAsync(9112, \"3.png\", 1.0)"), "null");
    answerAll();
    EXPECT_EQ(answers(staying), "9112:3 ");

    EXPECT_EQ(run(staying, "loadBitmapAsync(9113, \"4.png\", 1.0)"), "null");
    answerAll();
    EXPECT_EQ(answers(staying), "9112:3 9113:4 ");
    close(editors[static_cast<std::size_t>(1 - GetParam())]);
    EXPECT_FALSE(reverb(*plugin).isGuiOpen());
}

INSTANTIATE_TEST_SUITE_P(Order, EditorPicturesCloseTest, testing::Values(0, 1));

// The script closes its view (the host deletes it) inside the hand-over of a picture, then asks for
// the picture again. It still holds the first one, so the loader answers at once: a second call
// from outside into the closing editor, which must be refused. The editor ends when the first
// hand-over returns.
TEST_F(EditorPicturesTest, AnEditorClosedInsideAHandOverTakesNoSecondOne) {
    static PluginGuiSquirrel* closing = nullptr;
    static int handOvers = 0;
    handOvers = 0;
    closing = open("class Parameter { constructor(i) {} }\n"
                   "function setScaleFactor(s) {}\n"
                   "function init() {}\n"
                   "closed := false;\n"
                   "function setLoadedBitmap(id, bitmap) {\n"
                   "    handedOver();\n"
                   "    if (::closed) return;\n"
                   "    ::closed = true;\n"
                   "    closeView();\n"
                   "    loadBitmapAsync(id, \"2.png\", 1.0);\n"
                   "}\n");
    HSQUIRRELVM v = closing->engine();
    sq_pushroottable(v);
    sq_pushstring(v, "closeView", -1);
    sq_newclosure(
        v,
        [](HSQUIRRELVM) -> SQInteger {
            closing->destroy();
            return 0;
        },
        0);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "handedOver", -1);
    sq_newclosure(
        v,
        [](HSQUIRRELVM) -> SQInteger {
            ++handOvers;
            return 0;
        },
        0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);

    EXPECT_EQ(run(closing, "loadBitmapAsync(9121, \"2.png\", 1.0)"), "null");
    // The editor is gone with the first hand-over.
    editors.back() = nullptr;
    answerAll();
    EXPECT_EQ(handOvers, 1);
    EXPECT_FALSE(reverb(*plugin).isGuiOpen());
}

} // namespace
} // namespace editor_pictures_test
} // namespace halvo::test

#include "tests/toolkit_multiwindow/scripthost/PluginGuiSquirrelFixture.h"

#include "toolkit_multiwindow/scripthost/VirtualKeyNames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Toolkit::test {
namespace plugin_gui_squirrel_test {

// Every event function: its name, how many arguments the script receives, and a call.
struct EventCase {
    const char* name;
    int arity;
    std::function<std::string(PluginGuiSquirrel&)> invoke; // the result as text
    const char* expectedCall;
};

std::string text(bool b) {
    return b ? "true" : "false";
}
std::string text(int n) {
    return std::to_string(n);
}
std::string text(float f) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(f));
    return buffer;
}

const std::vector<EventCase>& eventCases() {
    using G = PluginGuiSquirrel;
    static const std::vector<EventCase> cases = {
        {"getPixels", 1,
         [](G& g) { return std::to_string(reinterpret_cast<std::uintptr_t>(g.getPixels(1))); },
         "getPixels(1)"},
        {"getWidth", 1, [](G& g) { return text(g.getWidth(1)); }, "getWidth(1)"},
        {"getHeight", 1, [](G& g) { return text(g.getHeight(2)); }, "getHeight(2)"},
        {"getMinWidth", 1, [](G& g) { return text(g.getMinWidth(3)); }, "getMinWidth(3)"},
        {"getMinHeight", 1, [](G& g) { return text(g.getMinHeight(4)); }, "getMinHeight(4)"},
        {"getMaxWidth", 1, [](G& g) { return text(g.getMaxWidth(5)); }, "getMaxWidth(5)"},
        {"getMaxHeight", 1, [](G& g) { return text(g.getMaxHeight(6)); }, "getMaxHeight(6)"},
        {"getBytesPerRow", 1, [](G& g) { return text(g.getBytesPerRow(7)); }, "getBytesPerRow(7)"},
        {"paint", 1,
         [](G& g) {
             g.paint(8);
             return std::string("-");
         },
         "paint(8)"},
        {"mouseDown", 4, [](G& g) { return text(g.mouseDown(1, 10, 20, 1)); }, "mouseDown(1,10,20,1)"},
        {"mouseUp", 4, [](G& g) { return text(g.mouseUp(1, 11, 21, 2)); }, "mouseUp(1,11,21,2)"},
        {"mouseMove", 3, [](G& g) { return text(g.mouseMove(1, 12, 22)); }, "mouseMove(1,12,22)"},
        {"mouseWheel", 5, [](G& g) { return text(g.mouseWheel(1, 3, 4, 0.5f, -1.5f)); },
         "mouseWheel(1,3,4,0.5,-1.5)"},
        {"mouseLeave", 1,
         [](G& g) {
             g.mouseLeave(2);
             return std::string("-");
         },
         "mouseLeave(2)"},
        {"keyDown", 2, [](G& g) { return text(g.keyDown(0, 37)); }, "keyDown(0,left)"},
        {"keyUp", 2, [](G& g) { return text(g.keyUp(0, 65)); }, "keyUp(0,A)"},
        {"textInput", 2, [](G& g) { return text(g.textInput(0, "h\xC3\xA9")); }, "textInput(0,h\xC3\xA9)"},
        {"modifiersChanged", 1,
         [](G& g) {
             g.modifiersChanged(3);
             return std::string("-");
         },
         "modifiersChanged(3)"},
        {"tick", 0,
         [](G& g) {
             g.tick();
             return std::string("-");
         },
         "tick()"},
        {"getParameterIndexAt", 3, [](G& g) { return text(g.getParameterIndexAt(0, 5, 6)); },
         "getParameterIndexAt(0,5,6)"},
        {"closeWindow", 1,
         [](G& g) {
             g.closeWindow(4);
             return std::string("-");
         },
         "closeWindow(4)"},
        {"setWindowGeometry", 5,
         [](G& g) {
             g.setWindowGeometry(1, 2, 3, 4, 5);
             return std::string("-");
         },
         "setWindowGeometry(1,2,3,4,5)"},
        {"setWindowScale", 2,
         [](G& g) {
             g.setWindowScale(1, 2.5f);
             return std::string("-");
         },
         "setWindowScale(1,2.5)"},
        {"setScaleFactor", 1,
         [](G& g) {
             g.setScaleFactor(1.5f);
             return std::string("-");
         },
         "setScaleFactor(1.5)"},
        {"windowDestroyed", 1,
         [](G& g) {
             g.windowDestroyed(9);
             return std::string("-");
         },
         "windowDestroyed(9)"},
        {"getWindowIds", 0,
         [](G& g) {
             int ids[PluginGuiInterface::kMaxWindowIds] = {};
             return text(g.getWindowIds(ids));
         },
         "getWindowIds()"},
        {"getParentWindowId", 1, [](G& g) { return text(g.getParentWindowId(2)); }, "getParentWindowId(2)"},
        {"getWindowFlags", 1, [](G& g) { return text(g.getWindowFlags(2)); }, "getWindowFlags(2)"},
        {"getWindowTitle", 1,
         [](G& g) {
             char title[PluginGuiInterface::kMaxTitleBytes] = "untouched";
             g.getWindowTitle(2, title);
             return std::string(title);
         },
         "getWindowTitle(2)"},
        {"getWindowAlpha", 1, [](G& g) { return text(g.getWindowAlpha(2)); }, "getWindowAlpha(2)"},
        {"getWindowX", 1, [](G& g) { return text(g.getWindowX(2)); }, "getWindowX(2)"},
        {"getWindowY", 1, [](G& g) { return text(g.getWindowY(2)); }, "getWindowY(2)"},
        {"isWindowVisible", 1, [](G& g) { return text(g.isWindowVisible(2)); }, "isWindowVisible(2)"},
        {"dragEnter", 5, [](G& g) { return text(g.dragEnter(1, 2, 3, 0, "/a\n/b")); },
         "dragEnter(1,2,3,0,/a\n/b)"},
        {"dragMove", 3, [](G& g) { return text(g.dragMove(1, 2, 3)); }, "dragMove(1,2,3)"},
        {"dragLeave", 1, [](G& g) { return text(g.dragLeave(1)); }, "dragLeave(1)"},
        {"dragDrop", 5, [](G& g) { return text(g.dragDrop(1, 2, 3, 1, "txt")); }, "dragDrop(1,2,3,1,txt)"},
        {"getDragDropEnabled", 1, [](G& g) { return text(g.getDragDropEnabled(1)); },
         "getDragDropEnabled(1)"},
    };
    return cases;
}

// A script whose event functions record their call in `calls` and return `answer`.
std::string recordingScript() {
    std::string script = "calls := \"\";\nanswer := null;\n"
                         "function record(name, args) { var t = name + \"(\"; foreach (i, a in args) { "
                         "if (i > 0) t += \",\"; t += a; } calls = calls + t + \")\"; return answer; }\n";
    const char* letters[] = {"a", "b", "c", "d", "e"};
    for (const EventCase& c : eventCases()) {
        std::string list;
        for (int i = 0; i < c.arity; ++i)
            list += (i > 0 ? ", " : "") + std::string(letters[i]);
        script += std::string("function ") + c.name + "(" + list + ") { return record(\"" + c.name + "\", [" +
                  list + "]); }\n";
    }
    return script;
}

using PluginGuiSquirrelTest = PluginGuiSquirrelFixture;

void setAnswer(HSQUIRRELVM v, const std::string& expression) {
    const std::string script = "answer = " + expression + ";";
    sq_compilebuffer(v, script.data(), static_cast<SQInteger>(script.size()), "answer", SQTrue);
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQTrue);
    sq_pop(v, 1);
}

void clearCalls(HSQUIRRELVM v) {
    setAnswer(v, "null; calls = \"\"");
}

TEST_F(PluginGuiSquirrelTest, EveryEventFunctionCallsItsScriptFunctionWithItsArguments) {
    HSQUIRRELVM v = start(recordingScript());
    for (const EventCase& c : eventCases()) {
        clearCalls(v);
        c.invoke(*gui);
        EXPECT_EQ(rootText("calls"), c.expectedCall) << c.name;
    }
    EXPECT_EQ(printed(), "");
}

// Results by answer: the table of conversions (300.9, true, "no", null, a table).
TEST_F(PluginGuiSquirrelTest, ResultsAreConvertedByTheOperationsType) {
    struct Case {
        const char* name;
        const char* answer;
        const char* expected;
    };
    const Case cases[] = {
        {"getWidth", "300.9", "300"},
        {"getWidth", "-300.9", "-300"},
        {"getWidth", "true", "1"},
        {"getWidth", "false", "0"},
        {"getWidth", "null", "0"},
        {"getWidth", "\"12\"", "0"},
        {"getWidth", "{}", "0"},
        {"getHeight", "480", "480"},
        {"getWindowFlags", "0x12", "18"},
        {"getWindowX", "100000000000.0", "2147483647"},
        {"mouseDown", "null", "false"},
        {"mouseDown", "\"no\"", "true"},
        {"mouseDown", "0", "false"},
        {"mouseDown", "0.0", "false"},
        {"mouseDown", "[]", "true"},
        {"keyDown", "1", "true"},
        {"getWindowAlpha", "0.25", "0.25"},
        {"getWindowAlpha", "1", "1"},
        {"getWindowAlpha", "\"x\"", "0"},
        {"getWindowTitle", "5", "5"},
        {"getWindowTitle", "\"Main\"", "Main"},
        {"getWindowTitle", "2.5", "2.5"},
        {"getParameterIndexAt", "4", "4"},
        {"getParameterIndexAt", "null", "-1"},
        {"getPixels", "testPointer()", "4660"},
        {"getPixels", "5", "0"},
        {"getParentWindowId", "0", "0"},
        {"getParentWindowId", "2", "-1"},
        {"getWindowIds", "[4, 5.7, true]", "3"},
        {"getWindowIds", "7", "0"},
    };
    HSQUIRRELVM v = start(recordingScript());
    for (const Case& c : cases) {
        setAnswer(v, c.answer);
        const auto& all = eventCases();
        const auto it = std::find_if(all.begin(), all.end(),
                                     [&](const EventCase& e) { return std::strcmp(e.name, c.name) == 0; });
        ASSERT_NE(it, all.end());
        EXPECT_EQ(it->invoke(*gui), c.expected) << c.name << " answering " << c.answer;
    }
}

TEST_F(PluginGuiSquirrelTest, BeforeAnEngineEveryFunctionAnswersZeroAndPrintsNothing) {
    for (const EventCase& c : eventCases()) {
        const std::string result = c.invoke(*gui);
        if (std::strcmp(c.name, "getParameterIndexAt") == 0 || std::strcmp(c.name, "getParentWindowId") == 0)
            EXPECT_EQ(result, std::string(c.name) == "getParentWindowId" ? "0" : "-1") << c.name;
        else if (std::strcmp(c.name, "getWindowTitle") == 0)
            EXPECT_EQ(result, "untouched");
        else
            EXPECT_TRUE(result == "0" || result == "false" || result == "-") << c.name << ": " << result;
    }
    EXPECT_EQ(printed(), "");
}

TEST_F(PluginGuiSquirrelTest, AMissingFunctionIsReportedAtEveryCallAndAnswersItsDefault) {
    start("x := 1;");
    for (const EventCase& c : eventCases()) {
        printed().clear();
        const std::string result = c.invoke(*gui);
        EXPECT_EQ(printed(), std::string("Script error: Function ") + c.name + "() not found!\n");
        if (std::strcmp(c.name, "getParameterIndexAt") == 0)
            EXPECT_EQ(result, "-1");
        else if (std::strcmp(c.name, "getWindowTitle") == 0)
            EXPECT_EQ(result, "");
        else if (std::strcmp(c.name, "getParentWindowId") == 0)
            EXPECT_EQ(result, "0"); // asked for window 2: 0 is the main window
        else
            EXPECT_TRUE(result == "0" || result == "false" || result == "-") << c.name << ": " << result;
    }
    printed().clear();
    gui->tick();
    gui->tick();
    EXPECT_EQ(printed(),
              "Script error: Function tick() not found!\nScript error: Function tick() not found!\n");
}

TEST_F(PluginGuiSquirrelTest, AFailingFunctionPrintsItsErrorAsPlainTextAndAnswersItsDefault) {
    start("function getWidth(w) { throw \"100% %s broken\"; }\n"
          "function getWindowTitle(w) { throw \"no title\"; }\n"
          "function getParameterIndexAt(w, x, y) { return undefinedThing; }\n"
          "function getWindowIds() { throw null; }\n");
    EXPECT_EQ(gui->getWidth(0), 0);
    EXPECT_NE(printed().find("100% %s broken"), std::string::npos) << printed();
    char title[PluginGuiInterface::kMaxTitleBytes] = "kept";
    gui->getWindowTitle(0, title);
    EXPECT_STREQ(title, "kept");
    EXPECT_EQ(gui->getParameterIndexAt(0, 1, 1), -1);
    int ids[PluginGuiInterface::kMaxWindowIds] = {42};
    EXPECT_EQ(gui->getWindowIds(ids), 0);
    EXPECT_EQ(ids[0], 42);
    // The engine stays usable.
    EXPECT_EQ(gui->getWidth(0), 0);
}

TEST_F(PluginGuiSquirrelTest, MainWindowIsNotItsOwnParent) {
    start("function getParentWindowId(w) { return 0; }");
    EXPECT_EQ(gui->getParentWindowId(0), -1);
    EXPECT_EQ(gui->getParentWindowId(5), 0);
}

TEST_F(PluginGuiSquirrelTest, KeyCodesReachTheScriptAsNames) {
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {{37, "left"},     {0x125, "left"},    {65, "A"},   {13, "return"}, {108, "enter"},
                          {21, "kana"},     {25, "hanja"},      {112, "f1"}, {135, "f24"},   {96, "numpad0"},
                          {105, "numpad9"}, {254, "oem_clear"}, {0, ""},     {0x100, ""},    {58, ":"}};
    start("key := null;\nfunction keyDown(w, k) { key = k; return true; }\n");
    for (const Case& c : cases) {
        EXPECT_TRUE(gui->keyDown(0, c.code));
        EXPECT_EQ(rootText("key"), c.name) << c.code;
    }
    const auto table = VirtualKeyNames::table();
    EXPECT_EQ(table.size(), 129u);
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].code, table[i].code);
}

TEST_F(PluginGuiSquirrelTest, WindowIdListKeepsTheFirst256NumbersAndSkipsOtherItems) {
    start("function getWindowIds() { var a = [\"skip\", {}, null, 2.9, false];\n"
          "  for (var i = 0; i < 300; i++) a.append(i + 100);\n  return a; }");
    int ids[PluginGuiInterface::kMaxWindowIds + 8];
    std::fill(std::begin(ids), std::end(ids), -7);
    EXPECT_EQ(gui->getWindowIds(ids), PluginGuiInterface::kMaxWindowIds);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(ids[2], 100);
    EXPECT_EQ(ids[255], 353);
    EXPECT_EQ(ids[256], -7); // nothing past the caller's room
}

TEST_F(PluginGuiSquirrelTest, LongTitlesAreCutAtACharacterBoundary) {
    struct Case {
        std::string piece;
        std::size_t expectedBytes;
    };
    // 1 KB of one-, two- and three-byte characters.
    const Case cases[] = {{"a", 255}, {"\xC3\xA9", 254}, {"\xE2\x82\xAC", 255}};
    start("title := \"\";\nfunction getWindowTitle(w) { return title; }");
    for (const Case& c : cases) {
        std::string title;
        while (title.size() < 1024)
            title += c.piece;
        sq_pushroottable(gui->engine());
        sq_pushstring(gui->engine(), "title", -1);
        sq_pushstring(gui->engine(), title.data(), static_cast<SQInteger>(title.size()));
        sq_set(gui->engine(), -3);
        sq_pop(gui->engine(), 1);
        char buffer[PluginGuiInterface::kMaxTitleBytes + 16];
        std::memset(buffer, 'Z', sizeof buffer);
        gui->getWindowTitle(0, buffer);
        EXPECT_EQ(std::strlen(buffer), c.expectedBytes);
        EXPECT_EQ(std::string(buffer), title.substr(0, c.expectedBytes));
        EXPECT_EQ(buffer[PluginGuiInterface::kMaxTitleBytes], 'Z');
    }
}

TEST_F(PluginGuiSquirrelTest, DestroySavesTheEditorDataThenLeavesThePluginThenClosesTheEngine) {
    start("sentinel := closeSentinel();\n"
          "function saveData() { mark(\"saveData\"); return { page = 3 }; }",
          true);
    plugin->addObserver(gui, SaveGuiData);
    plugin->addObserver(gui, GuiDataLoaded);
    plugin->addObserver(gui, ParameterValueChanged);
    plugin->setMeta(nlohmann::json{{"other", 1}}); // the editor learns the node here
    const int queriesBefore = plugin->countCalls("query guiDestroy");
    gui->destroy();
    gui = nullptr;
    ASSERT_EQ((events()), (std::vector<std::string>{"saveData", "closed"}));
    EXPECT_EQ(plugin->countCalls("query guiDestroy"), queriesBefore + 1);
    // The data reached the plug-in's node, and the plug-in no longer reaches the editor.
    char* state = nullptr;
    const int length = plugin->getState(&state);
    const std::string text(state, static_cast<std::size_t>(length));
    plugin->freeState(state);
    EXPECT_NE(text.find("\"gui\":{\"page\":3}"), std::string::npos) << text;
    plugin->setParameterValue(0, 0.75f);
    EXPECT_EQ(events().size(), 2u);
}

TEST_F(PluginGuiSquirrelTest, DestroyDuringAScriptCallWaitsForTheCallToReturn) {
    static PluginGuiSquirrel* target = nullptr;
    target = gui;
    HSQUIRRELVM v = start("sentinel := closeSentinel();\n"
                          "function tick() { destroyEditor(); mark(\"after\"); }");
    sq_pushroottable(v);
    sq_pushstring(v, "destroyEditor", -1);
    sq_newclosure(
        v,
        [](HSQUIRRELVM) -> SQInteger {
            target->destroy();
            events().push_back("destroy asked");
            return 0;
        },
        0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    gui->tick();
    gui = nullptr; // deleted by the tick's end
    EXPECT_EQ((events()), (std::vector<std::string>{"destroy asked", "after", "closed"}));
}

TEST_F(PluginGuiSquirrelTest, NodeConversionsAndHexParsing) {
    start("compact := nodeToString({ a = [1, 2], b = { c = \"x\" } }, false);\n"
          "pretty := gui.nodeToString({ a = { b = 1 } }, true);\n"
          "broken := stringToNode(\"[1, 2\");\n"
          "parsed := stringToNode(\"{\\\"k\\\": [true, 2.5, \\\"s\\\"]}\").k[2];\n"
          "platform := platformId() + platformBits();\n"
          "staticCall := PluginGuiSquirrel.platformId();\n");
    EXPECT_EQ(rootText("compact"), "{\"a\":[1,2],\"b\":{\"c\":\"x\"}}");
    EXPECT_EQ(rootText("pretty"), "{\n    \"a\": {\n        \"b\": 1\n    }\n}");
    EXPECT_EQ(rootText("broken"), "null");
    EXPECT_EQ(rootText("parsed"), "s");
    EXPECT_EQ(rootText("platform"), "mac64");
    EXPECT_EQ(rootText("staticCall"), "mac");

    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {{"ff", 255},
                          {"0x10", 16},
                          {"zz", 0},
                          {"80000000", -2147483647 - 1},
                          {"FFFFFFFF", -1},
                          {"  1f", 31},
                          {"10000000000000000", 0},
                          {"", 0},
                          {"7fffffffg", 0x7fffffff}};
    for (const Case& c : cases)
        EXPECT_EQ(PluginGuiSquirrel::parseHex(c.text), c.value) << c.text;
}

TEST_F(PluginGuiSquirrelTest, UserDataNativesReadTheBlockAndRefuseOtherValues) {
    start("u := closeSentinel();\n"
          "size := userDataSize(u);\n"
          "pointerType := typeof userDataPointer(u);\n"
          "refused := 0;\n"
          "try { userDataSize({}); } catch (e) { refused++; }\n"
          "try { userDataPointer(\"text\"); } catch (e) { refused++; }\n"
          "try { userDataSize(); } catch (e) { refused++; }\n");
    EXPECT_EQ(rootText("size"), "1");
    EXPECT_EQ(rootText("pointerType"), "userpointer");
    EXPECT_EQ(rootText("refused"), "3");
}

TEST_F(PluginGuiSquirrelTest, GetPostedNotificationsExistsOnlyWithAPlugin) {
    start("var ok = true;\ntry { getPostedNotifications(); } catch (e) { ok = false; }\nposted := ok;");
    EXPECT_EQ(rootText("posted"), "false");
}

} // namespace plugin_gui_squirrel_test
} // namespace Toolkit::test

#include "tests/toolkit_multiwindow/scripthost/PluginGuiSquirrelFixture.h"

#include "platform/DispatchQueue.h"

#include <string>
#include <thread>
#include <vector>

namespace Toolkit::test {
namespace plugin_gui_squirrel_notification_test {

using PluginGuiSquirrelNotificationTest = PluginGuiSquirrelFixture;

constexpr const char* kDrainingScript =
    "posted := \"\";\nsent := \"\";\n"
    "function tick() { foreach (w in getPostedNotifications()) posted += w + \" \"; }\n"
    "function sendNotification(w) { sent += w + \" \"; }\n";

void notifyFromAnotherThread(PluginGuiSquirrel& gui, int code, std::vector<std::int32_t> values) {
    std::thread([&] {
        for (std::int32_t value : values)
            EXPECT_TRUE(gui.notify(code, &value));
    }).join();
}

TEST_F(PluginGuiSquirrelNotificationTest, WordsFromOtherThreadsArriveMergedAndSorted) {
    start(kDrainingScript, true);
    notifyFromAnotherThread(*gui, ParameterValueChanged, {5, 5, 3, 5});
    gui->tick();
    EXPECT_EQ(rootText("posted"), "131075 131077 ");
    EXPECT_EQ(rootText("sent"), "");
}

TEST_F(PluginGuiSquirrelNotificationTest, OnTheGuiThreadWordsGoToTheScriptAtOnce) {
    start(kDrainingScript, true);
    std::int32_t id = 7;
    EXPECT_TRUE(gui->notify(ScriptNotification, &id));
    std::int32_t parameter = 5;
    EXPECT_TRUE(gui->notify(ParameterEditChanged, &parameter));
    EXPECT_EQ(rootText("sent"), "16777223 65541 ");
    gui->tick();
    EXPECT_EQ(rootText("posted"), "");
}

TEST_F(PluginGuiSquirrelNotificationTest, AMissingSendNotificationIsReportedThroughTheProgramsPrint) {
    start("x := 1;", true);
    std::int32_t id = 7;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(gui->notify(ScriptNotification, &id));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Script error: Function sendNotification() not found!\n");
    EXPECT_EQ(printed(), "");
}

TEST_F(PluginGuiSquirrelNotificationTest, AFullRingLosesWordsQuietlyOffTheGuiThreadAndResyncs) {
    std::vector<std::int32_t> values(NotificationRing::kCapacity + 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int32_t>(i % 1000);
    testing::internal::CaptureStderr();
    notifyFromAnotherThread(*gui, ScriptNotification, values);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The plug-in's parameters come back as value words with the next drain.
    start("posted := [];\nfunction tick() { posted = getPostedNotifications(); }\n"
          "function count() { return posted.len(); }\n"
          "function has(w) { foreach (x in posted) if (x == w) return true; return false; }\n",
          true);
    gui->tick();
    EXPECT_EQ(rootText("posted") != "", true);
    HSQUIRRELVM v = gui->engine();
    // Every parameter's value word (the framework adds "bypass" to the plug-in's own) and 1,000 ids.
    const std::string probe =
        "result := has(131072) && has(131073) && has(16777216) && has(16778215) && count() == " +
        std::to_string(1000 + plugin->getParameterCount()) + ";";
    sq_compilebuffer(v, probe.data(), static_cast<SQInteger>(probe.size()), "probe", SQTrue);
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQTrue);
    sq_pop(v, 1);
    EXPECT_EQ(rootText("result"), "true") << printed();
}

TEST_F(PluginGuiSquirrelNotificationTest, AFullRingBeforeTheEngineIsReportedOnTheGuiThread) {
    testing::internal::CaptureStderr();
    for (std::int32_t i = 0; i <= static_cast<std::int32_t>(NotificationRing::kCapacity); ++i)
        EXPECT_TRUE(gui->notify(ParameterValueChanged, &i));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not queue notification. Queue full?\n");
}

TEST_F(PluginGuiSquirrelNotificationTest, OtherCodesAreNotHandled) {
    start(kDrainingScript, true);
    for (int code : {0, 3, 4, 5, 300})
        EXPECT_FALSE(gui->notify(code, nullptr)) << code;
    std::int32_t value = 1;
    EXPECT_TRUE(gui->notify(ParameterValueChanged, nullptr)); // no data: nothing to hand on
    EXPECT_EQ(rootText("sent"), "");
    EXPECT_TRUE(gui->notify(ParameterValueChanged, &value));
    EXPECT_EQ(rootText("sent"), "131073 ");
}

TEST_F(PluginGuiSquirrelNotificationTest, TwoEditorsKeepSeparateRings) {
    auto* other = new PluginGuiSquirrel(nullptr, 0, false);
    notifyFromAnotherThread(*gui, ParameterValueChanged, {1});
    notifyFromAnotherThread(*other, ParameterValueChanged, {2});
    start(kDrainingScript, true);
    openEngine(*other, kDrainingScript, plugin);
    gui->tick();
    other->tick();
    EXPECT_EQ(rootText("posted"), "131073 ");
    EXPECT_EQ(rootTextOf(other->engine(), "posted"), "131074 ");
    other->destroy();
}

// saveData answers; the node starts as {"gui": "old"}.
TEST_F(PluginGuiSquirrelNotificationTest, SaveStoresOnlyNonEmptyData) {
    struct Case {
        const char* answer;
        const char* expectedGui;
    };
    const Case cases[] = {{"null", "\"old\""}, {"{}", "\"old\""},          {"[]", "\"old\""},   {"0", "0"},
                          {"\"\"", "\"\""},    {"{ a = 1 }", "{\"a\":1}"}, {"[true]", "[true]"}};
    start("answer := null;\nfunction saveData() { return answer; }", true);
    for (const Case& c : cases) {
        const std::string set = std::string("answer = ") + c.answer + ";";
        HSQUIRRELVM v = gui->engine();
        sq_compilebuffer(v, set.data(), static_cast<SQInteger>(set.size()), "set", SQTrue);
        sq_pushroottable(v);
        sq_call(v, 1, SQFalse, SQTrue);
        sq_pop(v, 1);
        nlohmann::json node{{"gui", "old"}, {"keep", 1}};
        EXPECT_TRUE(gui->notify(SaveGuiData, &node));
        EXPECT_EQ(node["gui"].dump(), c.expectedGui) << c.answer;
        EXPECT_EQ(node["keep"], 1);
    }
}

TEST_F(PluginGuiSquirrelNotificationTest, SaveIntoANodeThatCannotHoldMembersReplacesIt) {
    start("function saveData() { return { page = 2 }; }", true);
    for (nlohmann::json node :
         {nlohmann::json(), nlohmann::json(5), nlohmann::json::array({1}), nlohmann::json("text")}) {
        EXPECT_TRUE(gui->notify(SaveGuiData, &node));
        EXPECT_EQ(node.dump(), "{\"gui\":{\"page\":2}}");
        gui->setMetaNode(nullptr); // the node is this loop's, not a plug-in's
    }
}

TEST_F(PluginGuiSquirrelNotificationTest, LoadCallsLoadDataOnlyWithAGuiMember) {
    start("loaded := \"\";\nfunction loadData(d) { loaded += d.page + \";\"; }", true);
    for (nlohmann::json node : {nlohmann::json(), nlohmann::json::array({1}), nlohmann::json{{"other", 1}}}) {
        EXPECT_TRUE(gui->notify(GuiDataLoaded, &node));
        EXPECT_EQ(rootText("loaded"), "");
    }
    nlohmann::json node{{"gui", {{"page", 4}}}};
    EXPECT_TRUE(gui->notify(GuiDataLoaded, &node));
    EXPECT_EQ(rootText("loaded"), "4;");
}

TEST_F(PluginGuiSquirrelNotificationTest, ScriptErrorsInDataFunctionsArePrintedAndLeaveTheNode) {
    start("function saveData() { throw \"save 50% failed\"; }\n"
          "function loadData(d) { throw \"load failed\"; }",
          true);
    nlohmann::json node{{"gui", 1}};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(gui->notify(SaveGuiData, &node));
    EXPECT_TRUE(gui->notify(GuiDataLoaded, &node));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("save 50% failed"), std::string::npos) << out;
    EXPECT_NE(out.find("load failed"), std::string::npos) << out;
    EXPECT_EQ(node.dump(), "{\"gui\":1}");
}

TEST_F(PluginGuiSquirrelNotificationTest, ALoadPostedForAnEditorThatIsGoneIsSkipped) {
    platform::drainMainQueue();
    start("function loadData(d) { mark(\"loaded\"); }", true);
    nlohmann::json node{{"gui", 1}};
    std::thread([&] { gui->notify(GuiDataLoaded, &node); }).join();
    gui->destroy();
    gui = nullptr;
    platform::drainMainQueue();
    EXPECT_TRUE(events().empty());
}

} // namespace plugin_gui_squirrel_notification_test
} // namespace Toolkit::test

// The editor script's "impulse_vm" over a real plug-in: positions added and removed with the model
// notification reaching the script, records read and written through to the engine, refused
// indices, name lists, the export panel, and bad arguments for every method.

#include "PluginTestSupport.h"
#include "ReverbScriptEngine.h"

#include "platform/PanelRunner.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/Plugin.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "value/ValueTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvo::test {
namespace impulse_view_model_script_api_test {
namespace {

// A script notification word for ImpulseModelChanged (code 256, id 0).
constexpr int kModelChangedWord = 256 << 16;

// Helpers every case script may use; each case starts from one position.
const std::string kPrelude =
    "notes := [];\n"
    "function sendNotification(w) { notes.append(w); }\n"
    "function join(a) { var s = \"\"; foreach (i, x in a) s += (i > 0 ? \" \" : \"\") + x;"
    " return s; }\n"
    "function count() { return getNumberOfAvailablePositions(); }\n"
    "function changed() { foreach (w in notes) if (w == " +
    std::to_string(kModelChangedWord) +
    ") return true; return false; }\n"
    "while (count() > 1) removePosition(count() - 1);\n"
    "setCurrentPositionIndex(0);\n"
    "notes.clear();\n";

// One script run: the name labels any failure, the script runs after the per-case reset in
// ScriptCases, and the expected text is compared with the printed output by expectOutput.
struct Case {
    const char* name;
    const char* script;
    const char* expected; // a trailing '*' matches any rest
};

// A trailing '*' turns the check into a prefix match. For "error: *" only the first seven
// characters "error: " must agree, so any error message passes. An expected string without the
// star must match exactly. back() is read only on a non-empty string, so an empty expectation is
// compared exactly.
void expectOutput(const std::string& actual, const std::string& expected, const char* name) {
    if (!expected.empty() && expected.back() == '*')
        EXPECT_EQ(actual.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1)) << name;
    else
        EXPECT_EQ(actual, expected) << name;
}

// Each test gets a plug-in made over an installed preset and a script engine bound to that
// plug-in's reverb. The engine is held in an optional so a test can destroy it and bind a new one
// to the same plug-in.
class ImpulseViewModelScriptApiTest : public PluginFolderTest {
  protected:
    void SetUp() override {
        installPreset();
        plugin = makePlugin();
        engine.emplace(reverb(*plugin));
        // The prelude must print nothing and raise no error; every case relies on its helpers, on
        // the single position it leaves and on an empty notes array.
        ASSERT_EQ(engine->run(kPrelude), "");
    }
    void TearDown() override {
        // The runner is cleared first because a ScriptedPanel installs a lambda that captures a
        // panel object living on the test's stack. The engine then goes before the plug-in it was
        // built over.
        platform::PanelRunner::setRunner({});
        engine.reset();
        plugin.reset();
    }

    // Goes through the plug-in on each call, so it reaches the same view model that the script's
    // impulse_vm works on.
    tarrow::view_model::ImpulseViewModel& model() { return reverb(*plugin).getImpulseViewModel(); }

    PluginPointer plugin;
    std::optional<ReverbScriptEngine> engine;
};

// Concatenates text the given number of times; zero or a negative count gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Each of the eleven method names must resolve to a function in the root table, printing "function
// " eleven times. The output must end with impulse_vm's type and its instanceof check against
// ImpulseViewModel.
TEST_F(ImpulseViewModelScriptApiTest, EveryMethodHasItsRootWrapper) {
    EXPECT_EQ(
        engine->run("foreach (n in [\"addPosition\", \"removePosition\", \"getNumberOfAvailablePositions\","
                    " \"getCurrentPositionIndex\", \"setCurrentPositionIndex\", \"getPositionDTO\","
                    " \"setPositionDTO\", \"getMicrophoneNames\", \"getOutputSpeakerNames\","
                    " \"getInputSpeakerNames\", \"exportImpulses\"])"
                    " print(typeof ::getroottable()[n] + \" \");"
                    "print(typeof impulse_vm + \" \" + (impulse_vm instanceof ImpulseViewModel));"),
        repeated("function ", 11) + "instance true");
}

// Each case runs after the prelude, so it starts from one position, the current one.
const Case kCases[] = {
    {"OneStays", "removePosition(0); print(count() + \" \" + getCurrentPositionIndex());", "1 0"},
    {"AddPosts", "addPosition(); print(count() + \" \" + changed());", "2 true"},
    {"AddThenRemove",
     "addPosition(); addPosition(); notes.clear(); removePosition(1);"
     " print(count() + \" \" + changed());",
     "2 true"},
    {"CurrentIndex", "addPosition(); setCurrentPositionIndex(1); print(getCurrentPositionIndex());", "1"},
    {"CurrentIndexOutsideIsRefused", "setCurrentPositionIndex(4); print(getCurrentPositionIndex());", "0"},
    {"NoCurrentPosition", "setCurrentPositionIndex(-1); print(getCurrentPositionIndex());", "-1"},
    {"RemoveNegative", "removePosition(-1);", "error: Position index out of range"},
    {"RemovePastTheEnd", "addPosition(); removePosition(2);", "error: Position index out of range"},
    {"RemoveOnlyPastTheEnd", "removePosition(1);", "error: Position index out of range"},
    {"ReadPastTheEnd", "getPositionDTO(1);", "error: Position index out of range"},
    {"ReadHuge", "getPositionDTO(2147483647);", "error: Position index out of range"},
    {"ReadHugeFloat", "getPositionDTO(1000000000000.0);", "error: Position index out of range"},
    {"WriteNegative", "setPositionDTO(-1, getPositionDTO(0));", "error: Position index out of range"},
    {"RefusedIndicesTouchNothing",
     "addPosition(); notes.clear();"
     " try { removePosition(5); } catch (e) {}"
     " try { setPositionDTO(7, {}); } catch (e) {}"
     " print(count() + \" \" + notes.len());",
     "2 0"},
    {"Names",
     "print(join(getInputSpeakerNames()) + \"|\" + join(getOutputSpeakerNames()) + \"|\""
     " + join(getMicrophoneNames()));",
     "L R|L R|L C R SL SR WA WB MLL MLR"},
    {"RecordShape",
     "var r = getPositionDTO(0); print(r.eq.len() + \" \" + r.impulses.len() + \" \""
     " + (\"gain\" in r) + \" \" + (\"impulseTitle\" in r) + \" \" + (\"frequency\" in r.eq[0]));",
     "5 2 true true true"},
    {"RecordRoundTrip",
     "var r = getPositionDTO(0); r.gain = 0.5; r.eq[1].gain = 2.0; r.impulseTitle = \"Hall\";"
     " setPositionDTO(0, r); var s = getPositionDTO(0);"
     " print(s.gain + \" \" + s.eq[1].gain + \" \" + s.impulseTitle + \" \" + changed());",
     "0.5 2 Hall true"},
    {"WrongThis", "impulse_vm.getPositionDTO.call(eq_parameter_wrapper, 0);",
     "error: This function isn't static"},
    {"WrongThisMember", "impulse_vm.addPosition.call(eq_parameter_wrapper);",
     "error: This function isn't static"},
    // Bad arguments: a script error or the defined answer, never a crash.
    {"RemoveText", "removePosition(\"one\");", "error: *"},
    {"RemoveNull", "removePosition(null);", "error: *"},
    {"RemoveTooMany", "impulse_vm.removePosition(0, 1);", "error: *"},
    {"RemoveTooFew", "impulse_vm.removePosition();", "error: *"},
    {"AddTooMany", "addPosition(1);", "error: *"},
    {"ReadTable", "getPositionDTO({});", "error: *"},
    {"WriteNumber", "setPositionDTO(0, 5);", "error: *"},
    {"WriteEmptyTable", "setPositionDTO(0, {}); print(count());", "error: *"},
    {"WriteWrongKind", "var r = getPositionDTO(0); r.eq = \"flat\"; setPositionDTO(0, r);", "error: *"},
    {"WriteSelfContaining", "var r = getPositionDTO(0); r.self := r; setPositionDTO(0, r);",
     "error: a table or array that contains itself has no JSON form"},
    {"WriteDeep",
     "var r = getPositionDTO(0); var t = r; for (var i = 0; i < 300; i++) { t.x := {}; t = t.x; }"
     " setPositionDTO(0, r);",
     "error: value nested too deeply for a JSON conversion"},
    {"CurrentText", "setCurrentPositionIndex(\"x\");", "error: *"},
    {"CurrentHuge", "setCurrentPositionIndex(-2147483647 - 1); print(getCurrentPositionIndex());", "0"},
    {"ExportText", "exportImpulses(\"x\", 0);", "error: *"},
    {"NamesTooMany", "impulse_vm.getMicrophoneNames(1);", "error: *"},
};

// Before each case the reset repeats the prelude's last three steps without redefining the
// helpers. Every case therefore starts with one position, current index 0 and no recorded
// notifications, whatever the previous case left. A failing reset stops the loop through
// ASSERT_EQ, with the case name attached.
TEST_F(ImpulseViewModelScriptApiTest, ScriptCases) {
    for (const Case& c : kCases) {
        ASSERT_EQ(engine->run("while (count() > 1) removePosition(count() - 1); setCurrentPositionIndex(0);"
                              " notes.clear();"),
                  "")
            << c.name;
        // The case name travels with the comparison so a failure names the case and not just the
        // strings.
        expectOutput(engine->run(c.script), c.expected, c.name);
    }
}

TEST_F(ImpulseViewModelScriptApiTest, AWrittenRecordReachesTheEngine) {
    // Collects every record that the audio view model hands to the engine, in order of sending.
    std::vector<tarrow::audioprocessor::PositionProcessorDTO> sent;
    // The second callback takes a float and ignores it. Only position records are inspected here.
    reverb(*plugin).getImpulseAudioViewModel().setEngineTap(
        {[&](const auto& dto) { sent.push_back(dto); }, [](float) {}});
    // Without preset creation an edit travels with the next change of the current position.
    ASSERT_EQ(engine->run("addPosition(); var r = getPositionDTO(0); r.eq[1].gain = 2.0; r.eq[1].type = 3;"
                          " setPositionDTO(0, r); setCurrentPositionIndex(1); setCurrentPositionIndex(0);"),
              "");
    // Checked before back() is read, since back() on an empty vector is undefined.
    ASSERT_FALSE(sent.empty());
    // The script set band 1 gain to 2.0 in record 0, then moved the current index away and back.
    // The last sent record must carry that gain.
    EXPECT_EQ(sent.back().eq[1].gain, 2.0f);
    EXPECT_EQ(sent.back().eq[1].filterType, 4u); // the engine's low-pass code for the high cut
}

// The title is set to the bytes 0xff 0xfe, which are not valid UTF-8. Whatever the script printed,
// saving and dumping the state afterwards must not throw. The script output is streamed with the
// expectation to help diagnosis.
TEST_F(ImpulseViewModelScriptApiTest, TextThatIsNotUtf8LeavesTheStateSavable) {
    const std::string before = plugin->saveState().dump();
    const std::string out =
        engine->run("var r = getPositionDTO(0); r.impulseTitle = \"\\xff\\xfe\"; setPositionDTO(0, r);");
    EXPECT_NO_THROW(static_cast<void>(plugin->saveState().dump())) << out;
}

TEST_F(ImpulseViewModelScriptApiTest, ModelFailuresBecomeScriptErrors) {
    ValueTree list = model().getTree();
    // A text value where the current index is kept makes every model read of that index fail.
    list.setProperty("currentPositionIndex", std::string("first"));
    // Both a plain getter and an add followed by a remove must surface as catchable script errors,
    // shown by the catch block printing "caught".
    EXPECT_EQ(engine->run("try { getCurrentPositionIndex(); } catch (e) { print(\"caught\"); }"), "caught");
    EXPECT_EQ(engine->run("try { addPosition(); removePosition(0); } catch (e) { print(\"caught\"); }"),
              "caught");
}

// The output mask 0b10111101 has bits 0, 2, 3, 4, 5 and 7 set. The expected names are built in
// that bit order and joined by single spaces, matching the script's join.
TEST_F(ImpulseViewModelScriptApiTest, SpeakerNamesFollowTheMasksInBitOrder) {
    // Six speakers with a gap, then a bit outside the speaker model.
    const std::uint64_t wide = 0b1011'1101;
    ASSERT_TRUE(model().setChannelConfiguration(tarrow::model::kStereoInput, wide));
    std::string expected;
    for (int bit = 0; bit < 8; ++bit)
        if ((wide >> bit) & 1u)
            expected += std::string(expected.empty() ? "" : " ") +
                        Toolkit::getSpeakerShortName(std::uint64_t{1} << bit);
    EXPECT_EQ(engine->run("print(join(getOutputSpeakerNames()));"), expected);
    // Bit 55 added to the output mask makes the output name list fail with the configuration
    // error.
    model().setChannelConfiguration(tarrow::model::kStereoInput, (std::uint64_t{1} << 55) | 3u);
    EXPECT_EQ(engine->run("getOutputSpeakerNames();"), "error: Channel not part of configuration!");
    // Bit 63 as the input mask makes the input name list fail in the same way.
    model().setChannelConfiguration(std::uint64_t{1} << 63, 3u);
    EXPECT_EQ(engine->run("getInputSpeakerNames();"), "error: Channel not part of configuration!");
}

// The new engine sees the two positions made through the old one, so position state lives in the
// plug-in and not in the engine. Element 1 of the input names is "R" for the stereo input.
TEST_F(ImpulseViewModelScriptApiTest, ASecondEditorBindsAfresh) {
    ASSERT_EQ(engine->run("addPosition();"), "");
    engine.reset();
    engine.emplace(reverb(*plugin));
    EXPECT_EQ(engine->run("print(getNumberOfAvailablePositions() + \" \" + getInputSpeakerNames()[1]);"),
              "2 R");
}

// A panel that answers from a list and records what it was asked.
class ScriptedPanel {
  public:
    // Answers the n-th panel request with the n-th listed answer, and with a default PanelAnswer
    // once the list runs out. Every request is recorded. Inside the lambda, this->answers names
    // the member, because the moved-from constructor parameter of the same name is not captured.
    explicit ScriptedPanel(std::vector<platform::PanelAnswer> answers) : answers(std::move(answers)) {
        platform::PanelRunner::setRunner([this](const platform::PanelRequest& request) {
            requests.push_back(request);
            // After the push, requests.size() is the 1-based number of this request. So with two
            // answers, the third request gets the default.
            if (requests.size() > this->answers.size())
                return platform::PanelAnswer{};
            return this->answers[requests.size() - 1];
        });
    }
    std::vector<platform::PanelAnswer> answers;
    std::vector<platform::PanelRequest> requests;
};

// Two exports answered with the same folder. The first request must ask for a folder only,
// allowing new folders. The second must open in the folder chosen before. The chosen folder is
// stored on the model and must still be empty afterwards.
TEST_F(ImpulseViewModelScriptApiTest, ExportAsksForAFolderAndWritesNothing) {
    const std::filesystem::path target = std::filesystem::path(folders.root()) / "export";
    std::filesystem::create_directories(target);
    ScriptedPanel panel({{true, {target.string()}}, {true, {target.string()}}});
    EXPECT_EQ(engine->run("exportImpulses(0, 0); exportImpulses(0, 1);"), "");
    ASSERT_EQ(panel.requests.size(), 2u);
    EXPECT_EQ(panel.requests[0].title, "Choose Folder to export Impulses");
    EXPECT_TRUE(panel.requests[0].chooseFolders);
    EXPECT_FALSE(panel.requests[0].chooseFiles);
    EXPECT_TRUE(panel.requests[0].canCreateFolders);
    EXPECT_EQ(panel.requests[1].startFolder, target.string());
    EXPECT_EQ(model().getExportFolder(), target.string());
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

// A cancelled second panel clears the stored export folder to an empty string. The third request
// must then not start in the folder chosen first.
TEST_F(ImpulseViewModelScriptApiTest, ACancelledPanelIsRememberedAsNoFolder) {
    const std::filesystem::path target = std::filesystem::path(folders.root()) / "first";
    std::filesystem::create_directories(target);
    ScriptedPanel panel({{true, {target.string()}}, {false, {}}, {false, {}}});
    EXPECT_EQ(engine->run("exportImpulses(0, 0); exportImpulses(0, 0);"), "");
    EXPECT_EQ(model().getExportFolder(), "");
    EXPECT_EQ(engine->run("exportImpulses(0, 0);"), "");
    ASSERT_EQ(panel.requests.size(), 3u);
    EXPECT_EQ(panel.requests[1].startFolder, target.string());
    // No folder: the panel opens wherever the window system puts it, not in the last choice.
    EXPECT_NE(panel.requests[2].startFolder, target.string());
}

// Channel 5 is outside the stereo input, yet the panel is shown and its folder stored before the
// error is raised. A negative channel gives the same error.
TEST_F(ImpulseViewModelScriptApiTest, AChannelOutsideTheInputShowsThePanelFirst) {
    const std::filesystem::path target = std::filesystem::path(folders.root()) / "chosen";
    std::filesystem::create_directories(target);
    ScriptedPanel panel({{true, {target.string()}}});
    EXPECT_EQ(engine->run("exportImpulses(0, 5);"), "error: Channel not part of configuration!");
    EXPECT_EQ(panel.requests.size(), 1u);
    EXPECT_EQ(model().getExportFolder(), target.string());
    EXPECT_EQ(engine->run("exportImpulses(0, -1);"), "error: Channel not part of configuration!");
    // A position that does not exist has no strip to export: nothing happens after the panel.
    EXPECT_EQ(engine->run("exportImpulses(9, 0); exportImpulses(-3, 1);"), "");
}

// Folder names holding invalid UTF-8 bytes may either export silently or raise the conversion
// error. Both panels must still have been asked.
TEST_F(ImpulseViewModelScriptApiTest, AFolderNameThatIsNotUtf8IsNoCrash) {
    ScriptedPanel panel({{true, {std::string("/tmp/\xff\xfe")}}, {true, {std::string("/tmp/\xc3")}}});
    for (int i = 0; i < 2; ++i) {
        const std::string out = engine->run("exportImpulses(0, 0);");
        EXPECT_TRUE(out.empty() || out == "error: Conversion failed") << out;
    }
    EXPECT_EQ(panel.requests.size(), 2u);
}

} // namespace
} // namespace impulse_view_model_script_api_test
} // namespace halvo::test

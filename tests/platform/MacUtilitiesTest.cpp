// The macOS utility functions over our stand-ins: the in-process pasteboard, file URLs, wide
// strings from Cocoa strings, and the open and folder panels, first with a scripted runner and
// then through the real process start with fake zenity/kdialog programs on PATH.

#include "platform/MacUtilities.h"

#include "platform/NSOpenPanel.h"
#include "platform/NSPasteboard.h"
#include "platform/PanelRunner.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mac_utilities_test {

using platform::PanelAnswer;
using platform::PanelRequest;
using platform::PanelRunner;

TEST(PasteboardTest, HoldsOneTextInProcess) {
    Toolkit::setPasteboardString("Grüße ✓ 😀");
    EXPECT_EQ(Toolkit::getPasteboardString(), "Grüße ✓ 😀");
    Toolkit::setPasteboardString(nullptr);
    EXPECT_EQ(Toolkit::getPasteboardString(), "Grüße ✓ 😀") << "null changes nothing";
    Toolkit::setPasteboardString("");
    EXPECT_EQ(Toolkit::getPasteboardString(), "");
    // Another owner declares other types: there is no text any more.
    auto& general = platform::NSPasteboard::generalPasteboard();
    const int before = general.changeCount();
    general.declareTypes({"public.png"});
    EXPECT_GT(general.changeCount(), before);
    EXPECT_FALSE(general.setString("x", platform::kNSPasteboardTypeString));
    EXPECT_EQ(Toolkit::getPasteboardString(), "");
}

TEST(FileUrlTest, MakesStandardisedAbsoluteFileUrls) {
    const struct {
        std::wstring path;
        std::string expectedPath;
        std::string expectedUrl;
    } cases[] = {
        {L"/tmp/a b/\u00fc.txt", "/tmp/a b/\u00fc.txt", "file:///tmp/a%20b/%C3%BC.txt"},
        {L"/tmp//x/./y/../z/", "/tmp/x/z", "file:///tmp/x/z"},
        {L"/", "/", "file:///"},
        {L"/emoji/\U0001F600", "/emoji/\U0001F600", "file:///emoji/%F0%9F%98%80"},
    };
    for (const auto& c : cases) {
        const platform::NSURL url = Toolkit::fileUrlFromPath(c.path);
        EXPECT_EQ(url.fileSystemRepresentation(), c.expectedPath);
        EXPECT_EQ(url.absoluteString(), c.expectedUrl);
    }
    const auto relative = Toolkit::fileUrlFromPath(L"some/file.txt").fileSystemRepresentation();
    EXPECT_EQ(relative, (std::filesystem::current_path() / "some/file.txt").lexically_normal().string());
    EXPECT_THROW(Toolkit::fileUrlFromPath(std::wstring(1, static_cast<wchar_t>(0xD800))), std::range_error);
    EXPECT_THROW(Toolkit::fileUrlFromPath(std::wstring(1, static_cast<wchar_t>(0x110000))), std::range_error);
}

TEST(WideStringTest, ConvertsCocoaStringsToCodePoints) {
    EXPECT_EQ(Toolkit::wideStringFromNSString(nullptr), L"");
    const platform::NSString astral(std::u16string{u'a', 0xD83D, 0xDE00, u'z'});
    EXPECT_EQ(Toolkit::wideStringFromNSString(&astral), L"a\U0001F600z");
    const platform::NSString lone(std::u16string{u'a', 0xDC00});
    EXPECT_EQ(Toolkit::wideStringFromNSString(&lone), L"");
    const auto fromUtf8 = platform::NSString::stringWithUTF8String("\xc3\xa9t\xc3\xa9");
    ASSERT_TRUE(fromUtf8);
    EXPECT_EQ(Toolkit::wideStringFromNSString(&*fromUtf8), L"\u00e9t\u00e9");
    EXPECT_FALSE(platform::NSString::stringWithUTF8String("\xff"));
}

// Replaces the panel runner for one test and records what the panel asked.
class ScriptedPanel {
  public:
    explicit ScriptedPanel(PanelAnswer answer) {
        PanelRunner::setRunner([this, answer](const PanelRequest& request) {
            requests.push_back(request);
            return answer;
        });
    }
    ~ScriptedPanel() { PanelRunner::setRunner({}); }
    std::vector<PanelRequest> requests;
};

TEST(FileDialogTest, OpenPanelReturnsOnlyTheFirstChosenFile) {
    ScriptedPanel panel({true, {"/music/one.wav", "/music/two.wav", "/music/three.wav"}});
    const std::wstring chosen =
        Toolkit::openFileDialog(L"Pick \u00e9", {"*.wav", "*.tar.gz", "json", "x*.aif"}, L"/music", true);
    EXPECT_EQ(chosen, L"/music/one.wav");
    ASSERT_EQ(panel.requests.size(), 1u);
    const PanelRequest& request = panel.requests[0];
    EXPECT_EQ(request.title, "Pick \u00e9");
    EXPECT_EQ(request.fileTypes, (std::vector<std::string>{"wav", "tar.gz", "json", "aif"}));
    EXPECT_EQ(request.startFolder, "/music");
    EXPECT_TRUE(request.chooseFiles);
    EXPECT_FALSE(request.chooseFolders);
    EXPECT_TRUE(request.allowMultiple);
}

TEST(FileDialogTest, CancelGivesEmptyText) {
    ScriptedPanel panel({false, {}});
    EXPECT_EQ(Toolkit::openFileDialog(L"t", {}, L"/", false), L"");
    EXPECT_EQ(Toolkit::chooseFolderDialog(L"t", L"/"), L"");
    ASSERT_EQ(panel.requests.size(), 2u);
    EXPECT_TRUE(panel.requests[0].fileTypes.empty());
}

TEST(FileDialogTest, FolderPanelChoosesFoldersAndMayCreateThem) {
    ScriptedPanel panel({true, {"/home/u/Presets/Mine"}});
    EXPECT_EQ(Toolkit::chooseFolderDialog(L"Where?", L"/home/u"), L"/home/u/Presets/Mine");
    ASSERT_EQ(panel.requests.size(), 1u);
    EXPECT_TRUE(panel.requests[0].chooseFolders);
    EXPECT_FALSE(panel.requests[0].chooseFiles);
    EXPECT_TRUE(panel.requests[0].canCreateFolders);
    EXPECT_EQ(panel.requests[0].startFolder, "/home/u");
}

// Points PATH at a fresh folder for one test; fake dialog programs go there.
class FakeDesktop {
  public:
    FakeDesktop() {
        if (const char* path = std::getenv("PATH"))
            previous = path;
        setenv("PATH", folder.path().c_str(), 1);
    }
    ~FakeDesktop() {
        if (previous)
            setenv("PATH", previous->c_str(), 1);
        else
            unsetenv("PATH");
    }

    // A program that records its arguments, one per line, prints `output` and exits with `code`.
    void addProgram(const std::string& name, const std::string& output, int code) {
        const std::string script = folder.path() + "/" + name;
        std::ofstream(script) << "#!/bin/sh\n"
                              << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << argumentsFile()
                              << "'\n"
                              << "printf '%s' '" << output << "'\n"
                              << "exit " << code << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    std::string argumentsFile() const { return folder.path() + "/arguments.txt"; }
    std::vector<std::string> recordedArguments() const {
        std::ifstream in(argumentsFile());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

  private:
    halvo::test::TestFolder folder;
    std::optional<std::string> previous;
};

// An argument vector as the fake program records it (one line per argument, the program name
// not included).
std::vector<std::string> asRecorded(std::vector<std::string> arguments) {
    arguments.erase(arguments.begin());
    std::vector<std::string> lines;
    for (const auto& argument : arguments) {
        std::size_t start = 0;
        for (std::size_t end; (end = argument.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(argument.substr(start, end - start));
        lines.push_back(argument.substr(start));
    }
    return lines;
}

TEST(DesktopDialogTest, ZenityRunsWithAnArgumentVector) {
    FakeDesktop desktop;
    desktop.addProgram("zenity", "/picked/one.png\n/picked/two.png\n", 0);
    desktop.addProgram("kdialog", "/wrong", 0);
    PanelRequest request;
    request.title = "Open; rm -rf / $(echo nope)"; // never seen by a shell
    request.fileTypes = {"png", "jpg"};
    request.startFolder = "/pictures";
    request.allowMultiple = true;
    const PanelAnswer answer = PanelRunner::runDesktopDialog(request);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.paths, (std::vector<std::string>{"/picked/one.png", "/picked/two.png"}));
    EXPECT_EQ(desktop.recordedArguments(), asRecorded(PanelRunner::zenityArguments(request)));
    EXPECT_EQ(desktop.recordedArguments()[1], "--title=Open; rm -rf / $(echo nope)");

    EXPECT_EQ(Toolkit::openFileDialog(L"Open", {"*.png"}, L"/pictures", false), L"/picked/one.png");
}

TEST(DesktopDialogTest, KdialogStandsInWithoutZenity) {
    FakeDesktop desktop;
    desktop.addProgram("kdialog", "/chosen/folder\n", 0);
    PanelRequest request;
    request.chooseFiles = false;
    request.chooseFolders = true;
    request.startFolder = "/start";
    const PanelAnswer answer = PanelRunner::runDesktopDialog(request);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.paths, std::vector<std::string>{"/chosen/folder"});
    EXPECT_EQ(desktop.recordedArguments(), (std::vector<std::string>{"--getexistingdirectory", "/start"}));
}

TEST(DesktopDialogTest, CancelAndMissingProgramsGiveCancel) {
    FakeDesktop desktop;
    EXPECT_FALSE(PanelRunner::runDesktopDialog({}).ok) << "neither program present";
    EXPECT_EQ(Toolkit::chooseFolderDialog(L"t", L"/"), L"");
    desktop.addProgram("zenity", "", 1);
    EXPECT_FALSE(PanelRunner::runDesktopDialog({}).ok) << "the user cancelled";
    desktop.addProgram("zenity", "", 0);
    EXPECT_FALSE(PanelRunner::runDesktopDialog({}).ok) << "nothing chosen";
}

TEST(OpenPanelTest, SingleSelectionKeepsOneUrl) {
    ScriptedPanel scripted({true, {"/a", "/b"}});
    platform::NSOpenPanel panel;
    panel.setFloatingPanel(true);
    EXPECT_TRUE(panel.isFloatingPanel());
    ASSERT_EQ(panel.runModal(), platform::NSOpenPanel::kModalResponseOK);
    ASSERT_EQ(panel.URLs().size(), 1u);
    EXPECT_EQ(panel.URLs()[0].fileSystemRepresentation(), "/a");
    panel.setAllowsMultipleSelection(true);
    ASSERT_EQ(panel.runModal(), platform::NSOpenPanel::kModalResponseOK);
    EXPECT_EQ(panel.URLs().size(), 2u);
}

} // namespace mac_utilities_test

#pragma once
// Runs a modal file or folder panel for NSOpenPanel. The desktop's own dialog does it: zenity,
// else kdialog, started with an argument vector (no shell) and read from its standard output;
// neither present means Cancel. Tests replace the runner with a scripted one.

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct PanelRequest {
    std::string title;                  // UTF-8
    std::vector<std::string> fileTypes; // extensions without "*."; empty: any file
    std::string startFolder;            // file-system path; empty: the dialog's choice
    bool chooseFiles = true;
    bool chooseFolders = false;
    bool allowMultiple = false;
    bool canCreateFolders = false;
};

struct PanelAnswer {
    bool ok = false;
    std::vector<std::string> paths; // file-system paths, in the order chosen
};

class PanelRunner {
  public:
    using Runner = std::function<PanelAnswer(const PanelRequest&)>;

    // Replaces the runner for every later panel; an empty function restores the desktop dialog.
    static void setRunner(Runner runner);
    // Blocks until the panel closes.
    static PanelAnswer run(const PanelRequest& request);

    // The desktop dialog itself: zenity, else kdialog, else Cancel.
    static PanelAnswer runDesktopDialog(const PanelRequest& request);
    static std::vector<std::string> zenityArguments(const PanelRequest& request);
    static std::vector<std::string> kdialogArguments(const PanelRequest& request);
};

} // namespace platform

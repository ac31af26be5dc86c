#pragma once
// A stand-in for AppKit's NSOpenPanel: the settings the utility functions make, and a modal run
// that asks the PanelRunner.

#include "platform/NSURL.h"

#include <string>
#include <vector>

namespace platform {

class NSOpenPanel {
  public:
    static constexpr int kModalResponseCancel = 0;
    static constexpr int kModalResponseOK = 1;

    void setTitle(const std::string& utf8) { title = utf8; }
    void setAllowedFileTypes(std::vector<std::string> types) { fileTypes = std::move(types); }
    void setFloatingPanel(bool floating) { floats = floating; }
    void setCanChooseFiles(bool value) { chooseFiles = value; }
    void setCanChooseDirectories(bool value) { chooseFolders = value; }
    void setCanCreateDirectories(bool value) { createFolders = value; }
    void setAllowsMultipleSelection(bool value) { multiple = value; }
    void setDirectoryURL(const NSURL& url) { directory = url; }

    bool isFloatingPanel() const { return floats; }

    // Blocks until the panel closes; kModalResponseOK when something was chosen.
    int runModal();
    // The chosen items, after an OK.
    const std::vector<NSURL>& URLs() const { return chosen; }

  private:
    std::string title;
    std::vector<std::string> fileTypes;
    bool floats = false;
    bool chooseFiles = true;
    bool chooseFolders = false;
    bool createFolders = false;
    bool multiple = false;
    NSURL directory;
    std::vector<NSURL> chosen;
};

} // namespace platform

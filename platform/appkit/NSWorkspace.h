#pragma once
// AppKit's shared workspace: opening a URL with the desktop's handler, xdg-open, started with an
// argument vector (no shell) and not waited for. Tests replace the launcher.

#include <functional>
#include <string>
#include <vector>

namespace platform {

class NSWorkspace {
  public:
    // Starts the program; true when it could be started.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;

    static NSWorkspace& sharedWorkspace();

    // False (and nothing started) unless the text is an absolute URL: a scheme of a letter
    // followed by letters, digits, "+", "-" or ".", a ":", and no spaces or control characters.
    bool openURL(const std::string& url);
    static bool isAbsoluteURL(const std::string& url);
    // Null puts xdg-open back.
    void setLauncher(Launcher launcher);

  private:
    NSWorkspace();
    Launcher launch;
};

} // namespace platform

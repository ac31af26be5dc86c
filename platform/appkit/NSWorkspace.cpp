#include "platform/appkit/NSWorkspace.h"

#include <cctype>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform {

namespace {

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    // xdg-open returns once the handler runs; reap it from a thread of its own rather than wait here.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace

NSWorkspace& NSWorkspace::sharedWorkspace() {
    static auto* workspace = new NSWorkspace;
    return *workspace;
}

NSWorkspace::NSWorkspace() : launch(spawnDetached) {}

void NSWorkspace::setLauncher(Launcher launcher) {
    launch = launcher ? std::move(launcher) : Launcher(spawnDetached);
}

bool NSWorkspace::isAbsoluteURL(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= url.size())
        return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    for (const char ch : url) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool NSWorkspace::openURL(const std::string& url) {
    if (!isAbsoluteURL(url))
        return false;
    return launch({"xdg-open", url});
}

} // namespace platform

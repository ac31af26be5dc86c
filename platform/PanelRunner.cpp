#include "platform/PanelRunner.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

std::mutex runnerMutex;
PanelRunner::Runner& currentRunner() {
    static PanelRunner::Runner runner;
    return runner;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += separator;
        out += part;
    }
    return out;
}

std::string patterns(const std::vector<std::string>& types) {
    std::vector<std::string> out;
    for (const auto& type : types)
        out.push_back("*." + type);
    return joined(out, " ");
}

// Output lines, without the final line break; empty lines dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Starts the program (looked up in PATH) with standard output into a pipe and waits for it.
// None when it cannot be started at all.
std::optional<PanelAnswer> runProgram(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int started = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (started != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // posix_spawnp reports a missing program as exit code 127 of the child.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return std::nullopt;
    PanelAnswer answer;
    answer.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (answer.ok)
        answer.paths = lines(output);
    answer.ok = answer.ok && !answer.paths.empty();
    return answer;
}

} // namespace

void PanelRunner::setRunner(Runner runner) {
    const std::lock_guard<std::mutex> lock(runnerMutex);
    currentRunner() = std::move(runner);
}

PanelAnswer PanelRunner::run(const PanelRequest& request) {
    Runner runner;
    {
        const std::lock_guard<std::mutex> lock(runnerMutex);
        runner = currentRunner();
    }
    return runner ? runner(request) : runDesktopDialog(request);
}

std::vector<std::string> PanelRunner::zenityArguments(const PanelRequest& request) {
    std::vector<std::string> arguments{"zenity", "--file-selection"};
    if (!request.title.empty())
        arguments.push_back("--title=" + request.title);
    if (request.chooseFolders && !request.chooseFiles)
        arguments.push_back("--directory");
    if (request.allowMultiple)
        arguments.insert(arguments.end(), {"--multiple", "--separator=\n"});
    if (!request.startFolder.empty())
        arguments.push_back("--filename=" + request.startFolder + "/");
    if (request.chooseFiles && !request.fileTypes.empty())
        arguments.push_back("--file-filter=" + patterns(request.fileTypes));
    return arguments;
}

std::vector<std::string> PanelRunner::kdialogArguments(const PanelRequest& request) {
    const bool folders = request.chooseFolders && !request.chooseFiles;
    std::vector<std::string> arguments{"kdialog"};
    if (!request.title.empty())
        arguments.insert(arguments.end(), {"--title", request.title});
    if (!folders && request.allowMultiple)
        arguments.insert(arguments.end(), {"--multiple", "--separate-output"});
    arguments.push_back(folders ? "--getexistingdirectory" : "--getopenfilename");
    arguments.push_back(request.startFolder.empty() ? std::string(".") : request.startFolder);
    if (!folders && !request.fileTypes.empty())
        arguments.push_back(patterns(request.fileTypes));
    return arguments;
}

PanelAnswer PanelRunner::runDesktopDialog(const PanelRequest& request) {
    if (auto answer = runProgram(zenityArguments(request)))
        return *answer;
    if (auto answer = runProgram(kdialogArguments(request)))
        return *answer;
    return {};
}

} // namespace platform

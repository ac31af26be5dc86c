// The file a render is written to: unnamed where the file system allows (nothing is left however the
// process ends, SIGKILL included), else hidden under a name that fits beside any final name and that
// an interrupted run removes, still ending by the signal that stopped it. Either becomes the file
// only by commit, and never replaces a name that turned into something else meanwhile. A file
// system without unnamed files is stood for by asking for a named file.

#include "tools/render/PartFile.h"

#include "support/UnixSocket.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace halvo::tools {
namespace part_file_test {
namespace {

namespace fs = std::filesystem;

std::size_t entriesIn(const std::string& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PartFileNamingTest : public testing::TestWithParam<PartFile::Naming> {};

TEST_P(PartFileNamingTest, ItIsUnnamedOrHiddenAndShortAndBecomesTheFileOnlyByCommit) {
    test::TestFolder folder;
    const std::string target = folder.path() + "/" + std::string(251, 'x') + ".wav"; // 255 bytes
    const bool named = GetParam() == PartFile::Naming::Named;
    {
        PartFile part(target, GetParam());
        ASSERT_EQ(part.isNamed(), named) << "this folder's file system has no unnamed files";
        std::ofstream(part.path()) << "half";
        EXPECT_EQ(fileText(part.path()), "half");
        EXPECT_EQ(entriesIn(folder.path()), named ? 1u : 0u);
        if (named) {
            const std::string name = fs::path(part.path()).filename().string();
            EXPECT_EQ(name.front(), '.');
            EXPECT_LT(name.size(), 40u);
        }
    }
    EXPECT_EQ(entriesIn(folder.path()), 0u); // dropped without commit
    std::ofstream(target) << "before";
    PartFile part(target, GetParam());
    std::ofstream(part.path()) << "done";
    EXPECT_EQ(fileText(target), "before");
    part.commit();
    EXPECT_EQ(entriesIn(folder.path()), 1u);
    EXPECT_EQ(fileText(target), "done");
}

// The name turned into a FIFO or a socket while the file was written is left as it is.
TEST_P(PartFileNamingTest, ANameThatBecameAFifoOrASocketIsNotReplaced) {
    test::TestFolder folder;
    const std::string target = folder.path() + "/out.wav";
    for (const bool fifo : {true, false}) {
        PartFile part(target, GetParam());
        std::ofstream(part.path()) << "done";
        int socketFd = -1;
        if (fifo) {
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
        } else {
            socketFd = test::bindUnixSocket(target);
            ASSERT_GE(socketFd, 0);
        }
        EXPECT_THROW(part.commit(), std::runtime_error);
        struct stat node {};
        ASSERT_EQ(::lstat(target.c_str(), &node), 0);
        EXPECT_TRUE(fifo ? S_ISFIFO(node.st_mode) : S_ISSOCK(node.st_mode));
        EXPECT_EQ(entriesIn(folder.path()), 1u);
        if (socketFd >= 0)
            ::close(socketFd);
        fs::remove(target);
    }
}

INSTANTIATE_TEST_SUITE_P(Namings, PartFileNamingTest,
                         testing::Values(PartFile::Naming::UnnamedWhereAllowed, PartFile::Naming::Named),
                         [](const auto& info) {
                             return info.param == PartFile::Naming::Named ? "Named" : "UnnamedWhereAllowed";
                         });

// SIGKILL cannot be caught: an unnamed file goes with the process, a named one stays (the limit the
// README states for file systems without unnamed files).
TEST(PartFileTest, SigkillLeavesNothingWhereTheFileIsUnnamed) {
    test::TestFolder folder;
    for (const PartFile::Naming naming : {PartFile::Naming::UnnamedWhereAllowed, PartFile::Naming::Named}) {
        const bool named = naming == PartFile::Naming::Named;
        const std::string target = folder.path() + (named ? "/named" : "/unnamed");
        fs::create_directory(target);
        const pid_t child = ::fork();
        if (child == 0) {
            PartFile part(target + "/out.wav", naming);
            std::ofstream(part.path()) << "half a render";
            ::kill(::getpid(), SIGKILL);
            ::_exit(7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_EQ(entriesIn(target), named ? 1u : 0u);
    }
}

// The wait status of a child that stands for a render stopped while its file is written: it finds
// `action` for the signal, installs the handlers, makes the hidden file beside target and sends
// itself the signal; it exits with 7 when it goes on.
int statusAfterSignal(int signal, void (*action)(int), const std::string& target) {
    const pid_t child = ::fork();
    if (child == 0) {
        const struct rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(signal, action);
        PartFile::removeOnSignals();
        PartFile part(target, PartFile::Naming::Named);
        std::ofstream(part.path()) << "half a render";
        ::kill(::getpid(), signal);
        ::_exit(7);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child ? status : -1;
}

// Ctrl-C or Ctrl-\, a kill, a closed pipe, the file size limit, a timer, a crash: from the default
// action, each ends the process by itself once the named file is gone.
class PartFileSignalTest : public testing::TestWithParam<int> {};

TEST_P(PartFileSignalTest, ASignalRemovesTheFileAndEndsTheProcessByIt) {
    test::TestFolder folder;
    const int status = statusAfterSignal(GetParam(), SIG_DFL, folder.path() + "/out.wav");
    ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(entriesIn(folder.path()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, PartFileSignalTest,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                         SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                                         SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
                                         SIGRTMIN, SIGRTMAX));

// A handler found at installation (a sanitizer's, which reports a crash) still runs, once the file
// is gone; a signal the process was started to ignore (nohup, a shell's background job) stays
// ignored.
TEST(PartFileTest, AHandlerFoundBeforeRunsAndAnIgnoredSignalStaysIgnored) {
    test::TestFolder folder;
    const int handled = statusAfterSignal(
        SIGUSR1, [](int) { ::_exit(42); }, folder.path() + "/out.wav");
    ASSERT_TRUE(WIFEXITED(handled)) << "wait status " << handled;
    EXPECT_EQ(WEXITSTATUS(handled), 42);
    EXPECT_EQ(entriesIn(folder.path()), 0u);
    const int ignored = statusAfterSignal(SIGHUP, SIG_IGN, folder.path() + "/out.wav");
    ASSERT_TRUE(WIFEXITED(ignored)) << "wait status " << ignored;
    EXPECT_EQ(WEXITSTATUS(ignored), 7);
}

} // namespace
} // namespace part_file_test
} // namespace halvo::tools

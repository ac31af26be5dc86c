// The hidden file a render is written to: its name fits beside any final name, it becomes the file
// only by commit, and an interrupted run removes it and still ends by the signal that stopped it.

#include "tools/render/PartFile.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

TEST(PartFileTest, ItIsHiddenShortAndBecomesTheFileOnlyByCommit) {
    test::TestFolder folder;
    const std::string target = folder.path() + "/" + std::string(251, 'x') + ".wav"; // 255 bytes
    {
        PartFile part(target);
        const std::string name = fs::path(part.path()).filename().string();
        EXPECT_EQ(name.front(), '.');
        EXPECT_LT(name.size(), 40u);
        EXPECT_TRUE(fs::exists(part.path()));
    }
    EXPECT_EQ(entriesIn(folder.path()), 0u); // dropped without commit
    PartFile part(target);
    std::ofstream(part.path()) << "done";
    part.commit();
    EXPECT_EQ(entriesIn(folder.path()), 1u);
    EXPECT_TRUE(fs::exists(target));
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
        PartFile part(target);
        std::ofstream(part.path()) << "half a render";
        ::kill(::getpid(), signal);
        ::_exit(7);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child ? status : -1;
}

// Ctrl-C or Ctrl-\, a kill, a closed pipe, the file size limit, a timer, a crash: from the default
// action, each ends the process by itself once the file is gone.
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

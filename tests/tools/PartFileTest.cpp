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

// The child stands for a render stopped while its file is written: by Ctrl-C or Ctrl-\\, a kill, a
// closed pipe, the file size limit, a timer, a crash. Its actions are the parent's, so a signal
// that a sanitizer handles here reaches the sanitizer's handler in the child once the file is gone.
class PartFileSignalTest : public testing::TestWithParam<int> {};

bool endsByDefault(int signal) {
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

TEST_P(PartFileSignalTest, ASignalRemovesTheFileAndEndsTheProcessByIt) {
    test::TestFolder folder;
    const std::string target = folder.path() + "/out.wav";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        PartFile::removeOnSignals();
        PartFile part(target);
        std::ofstream(part.path()) << "half a render";
        ::kill(::getpid(), GetParam());
        ::_exit(0); // not reached when the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (endsByDefault(GetParam())) {
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), GetParam());
    } else {
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the process went on";
    }
    EXPECT_EQ(entriesIn(folder.path()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, PartFileSignalTest,
                         testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                         SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
                                         SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
                                         SIGRTMIN, SIGRTMAX));

// A signal the process was started to ignore (nohup, a shell's background job) stays ignored.
TEST(PartFileTest, AnIgnoredSignalStaysIgnored) {
    test::TestFolder folder;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGHUP, SIG_IGN);
        PartFile::removeOnSignals();
        PartFile part(folder.path() + "/out.wav");
        ::kill(::getpid(), SIGHUP);
        ::_exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "exit status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

} // namespace
} // namespace part_file_test
} // namespace halvo::tools

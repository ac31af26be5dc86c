// The hidden file a render is written to: its name fits beside any final name, it becomes the file
// only by commit, and an interrupted run removes it and still ends by the signal that stopped it.

#include "tools/render/PartFile.h"

#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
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

class PartFileSignalTest : public testing::TestWithParam<int> {};

// The child stands for a render stopped by Ctrl-C or a kill while its file is written.
TEST_P(PartFileSignalTest, ASignalRemovesTheFileAndEndsTheProcessByIt) {
    test::TestFolder folder;
    const std::string target = folder.path() + "/out.wav";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PartFile::removeOnSignals();
        PartFile part(target);
        std::ofstream(part.path()) << "half a render";
        ::kill(::getpid(), GetParam());
        ::_exit(0); // not reached when the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(entriesIn(folder.path()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, PartFileSignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP));

} // namespace
} // namespace part_file_test
} // namespace halvo::tools

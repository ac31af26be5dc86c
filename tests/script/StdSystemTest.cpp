// The system library's functions that touch the environment and the file system.

#include "script/SquirrelStdLib.h"
#include "tests/script/ScriptHarness.h"
#include "tests/support/TestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace std_system_test {

using halvo::script::test::ScriptHarness;

class StdSystemTest : public testing::Test {
  protected:
    StdSystemTest() {
        sq_pushroottable(h.vm());
        sqstd_register_systemlib(h.vm());
        sq_pop(h.vm(), 1);
    }
    ScriptHarness h;
    halvo::test::TestFolder folder;
};

TEST_F(StdSystemTest, GetEnvReadsTheProcessEnvironment) {
    setenv("HALVO_STD_SYSTEM_TEST", "value 1", 1);
    EXPECT_EQ(h.run("print(getenv(\"HALVO_STD_SYSTEM_TEST\"));").printed, "value 1");
    unsetenv("HALVO_STD_SYSTEM_TEST");
    EXPECT_EQ(h.run("print(getenv(\"HALVO_STD_SYSTEM_TEST\") == null);").printed, "true");
}

TEST_F(StdSystemTest, RenameAndRemoveFiles) {
    const std::string from = folder.path() + "/a.txt";
    const std::string to = folder.path() + "/b.txt";
    std::ofstream(from) << "x";
    const auto run =
        h.run("rename(\"" + from + "\", \"" + to + "\"); print(\"renamed\"); remove(\"" + to + "\");");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.printed, "renamed");
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_FALSE(std::filesystem::exists(to));
    EXPECT_EQ(h.run("remove(\"" + to + "\");").error, "remove() failed");
}

// Kept out of the corpus: its scripts are also fuzz seeds, and a mutated command must never reach a shell.
TEST_F(StdSystemTest, SystemReturnsTheCommandStatus) {
    EXPECT_EQ(h.run("print(system(\"exit 0\"));").printed, "0");
    EXPECT_NE(h.run("print(system(\"exit 3\"));").printed, "0");
}

TEST_F(StdSystemTest, DateOfTheEpochInUtc) {
    const auto run =
        h.run("var d = date(86400 * 365, 'u'); print(d.year + \" \" + d.yday + \" \" + d.wday);");
    EXPECT_EQ(run.printed, "1971 0 5");
}

TEST_F(StdSystemTest, DateChecksItsArguments) {
    EXPECT_EQ(h.run("date(0, 'q');").error, "invalid format");
    EXPECT_NE(h.run("date(\"now\");").error, "");
}

} // namespace std_system_test

#include "common/utils/LogSession.h"

#include "support/ReadOnlyFolder.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/spdlog.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace log_session_test {

namespace {

namespace fs = std::filesystem;
using halvo::utils::scriptLogPrintFunction;
using halvo::utils::startLogSession;

constexpr const char* kProduct = "Ostrell Tarrow Reverb Vemo";
constexpr const char* kFirstLine = "Starting log session for Ostrell Tarrow Reverb Vemo 1.1.592";

std::shared_ptr<spdlog::logger> startSession() {
    return startLogSession(kProduct, 1, 1, 592);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether the line starts with the library's default layout: time stamp, logger name, level.
bool hasDefaultLayout(const std::string& line) {
    const std::string pattern = "[dddd-dd-dd dd:dd:dd.ddd] [plugin] [info] ";
    if (line.size() < pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool matches = pattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                               : line[i] == pattern[i];
        if (!matches)
            return false;
    }
    return true;
}

// The message part of a line in the library's default layout.
std::string messageOf(const std::string& line) {
    const std::string marker = "[plugin] [info] ";
    const auto at = line.find(marker);
    return at == std::string::npos ? std::string() : line.substr(at + marker.size());
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The paths a session tried to open, through the session's seam.
std::vector<std::string>& triedPaths() {
    static std::vector<std::string> paths;
    return paths;
}

void recordTry(const std::string& path) {
    triedPaths().push_back(path);
}

// The library's registry keeps a session's logger for the rest of the process. Each test drops
// it there, so that it starts a session of its own below its own folder root, also when all
// tests run in one process.
class LogSessionTest : public testing::Test {
  protected:
    void SetUp() override {
        spdlog::drop("plugin");
        previousDefault = spdlog::default_logger();
        triedPaths().clear();
        halvo::utils::setLogFileTryObserver(&recordTry);
    }

    void TearDown() override {
        halvo::utils::setLogFileTryObserver(nullptr);
        halvo::utils::endLogSession();
        spdlog::drop("plugin");
        spdlog::set_default_logger(previousDefault != nullptr ? previousDefault
                                                              : std::make_shared<spdlog::logger>(""));
    }

    fs::path productFolder() const {
        return fs::path(folders.root()) / "user/Library/Application Support/HALVO" / kProduct;
    }
    fs::path logFolder() const { return productFolder() / "logs"; }

    halvo::test::FolderRootOverride folders;
    std::shared_ptr<spdlog::logger> previousDefault;
};

TEST_F(LogSessionTest, StartsOnceAndBecomesTheDefaultLogger) {
    const auto first = startSession();
    ASSERT_NE(first, nullptr);
    const auto second = startSession();
    EXPECT_EQ(first, second);

    EXPECT_EQ(first->name(), "plugin");
    EXPECT_EQ(first->level(), spdlog::level::info);
    EXPECT_EQ(first->flush_level(), spdlog::level::info);
    EXPECT_EQ(spdlog::default_logger(), first);
    EXPECT_EQ(spdlog::get("plugin"), first);

    first->debug("not at info level");
    spdlog::info("init");

    const auto lines = readLines(logFolder() / "log.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(hasDefaultLayout(lines[0])) << lines[0];
    EXPECT_EQ(messageOf(lines[0]), kFirstLine);
    EXPECT_EQ(messageOf(lines[1]), "init");
}

TEST_F(LogSessionTest, AppendsToTheLogFileOfAnEarlierSession) {
    fs::create_directories(logFolder());
    std::ofstream(logFolder() / "log.txt") << "earlier session\n";

    startSession();
    const auto lines = readLines(logFolder() / "log.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier session");
    EXPECT_EQ(messageOf(lines[1]), kFirstLine);
    EXPECT_FALSE(fs::exists(logFolder() / "log.1.txt"));
}

TEST_F(LogSessionTest, TriesTheNextFileNameWhenOneCannotBeOpened) {
    // A folder where a log file should be cannot be opened as a file.
    fs::create_directories(logFolder() / "log.txt");
    fs::create_directories(logFolder() / "log1.txt");

    startSession();
    const std::string written = readFile(logFolder() / "log2.txt");
    EXPECT_EQ(count(written, kFirstLine), 1u);
    EXPECT_EQ(triedPaths(), (std::vector<std::string>{(logFolder() / "log.txt").string(),
                                                      (logFolder() / "log1.txt").string(),
                                                      (logFolder() / "log2.txt").string()}));
}

// A log folder the user cannot write to (a read-only home, a sandboxed host): a name nothing has
// yet is tried once, and then the session logs without a file at once, where trying every name
// with the logging library's retries kept each plug-in's creation waiting for 13 s. Only a name
// that something else holds (an earlier log the user cannot write) is passed over for the next.
struct UnwritableCase {
    const char* name;
    std::vector<std::string> heldNames; // read-only files already in the folder
    std::size_t tries;
};

class UnwritableLogFolder : public LogSessionTest, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableLogFolder, LogsWithoutAFileAfterOneTryOfANewName) {
    fs::create_directories(logFolder());
    for (const std::string& held : GetParam().heldNames) {
        std::ofstream(logFolder() / held) << "an earlier session\n";
        fs::permissions(logFolder() / held,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    std::shared_ptr<spdlog::logger> logger;
    std::string reported;
    {
        const halvo::test::ReadOnlyFolder readOnly(logFolder());
        ASSERT_TRUE(readOnly.refusesNewFiles());
        testing::internal::CaptureStderr();
        logger = startSession();
        reported = testing::internal::GetCapturedStderr();
    }
    ASSERT_NE(logger, nullptr);
    EXPECT_TRUE(logger->sinks().empty());
    EXPECT_NO_THROW(logger->info("init"));
    ASSERT_EQ(triedPaths().size(), GetParam().tries);
    EXPECT_EQ(reported, std::string(kProduct) + ": no log file (could not open " + triedPaths().back() +
                            ": Permission denied); logging without a file\n");
    for (const std::string& held : GetParam().heldNames)
        EXPECT_EQ(readFile(logFolder() / held), "an earlier session\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnwritableLogFolder,
                         testing::Values(UnwritableCase{"Empty", {}, 1},
                                         UnwritableCase{"WithAnEarlierLog", {"log.txt"}, 2},
                                         UnwritableCase{"WithAnotherName", {"log1.txt"}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogSessionTest, ABlockedLogFolderStillGivesAWorkingLoggerWithoutAFile) {
    fs::create_directories(productFolder());
    std::ofstream(productFolder() / "logs") << "a file where the folder should be";

    std::shared_ptr<spdlog::logger> logger;
    ASSERT_NO_THROW(logger = startSession());
    ASSERT_NE(logger, nullptr);
    EXPECT_TRUE(logger->sinks().empty());
    EXPECT_EQ(logger->name(), "plugin");
    EXPECT_EQ(spdlog::default_logger(), logger);
    EXPECT_NO_THROW(logger->info("saveCustom"));
    EXPECT_NO_THROW(scriptLogPrintFunction(nullptr, "%s", "printed by the script"));
    EXPECT_EQ(startSession(), logger);
    EXPECT_TRUE(fs::is_regular_file(productFolder() / "logs"));
}

// A plug-in lives in its host's process: its log session writes nothing on the standard output,
// and a session without a file says so in one line on the standard error.
TEST_F(LogSessionTest, WritesNothingOnStandardOutput) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    startSession();
    spdlog::info("init");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogSessionTest, ASessionWithoutAFileSaysSoInOneLineOnStandardError) {
    fs::create_directories(productFolder());
    std::ofstream(productFolder() / "logs") << "a file where the folder should be";

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    startSession();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(reported, "\n"), 1u) << reported;
    EXPECT_EQ(reported.rfind(std::string(kProduct) + ": no log file (could not create the folder ", 0), 0u)
        << reported;
}

// The module's exit ends the session: the logging library's registry lets go of the logger (it
// holds nothing of the module any more), logging through the default logger still works, and the
// next start begins a new session.
TEST_F(LogSessionTest, EndingTheSessionTakesItsLoggerOutOfTheRegistry) {
    const auto first = startSession();
    halvo::utils::endLogSession();
    EXPECT_EQ(spdlog::get("plugin"), nullptr);
    ASSERT_NE(spdlog::default_logger_raw(), nullptr);
    EXPECT_NE(spdlog::default_logger_raw(), first.get());
    EXPECT_NO_THROW(spdlog::info("after the end"));

    const auto second = startSession();
    EXPECT_NE(second, first);
    EXPECT_EQ(spdlog::default_logger(), second);
    const std::string written = readFile(logFolder() / "log.txt");
    EXPECT_EQ(count(written, kFirstLine), 2u);
    EXPECT_EQ(count(written, "after the end"), 0u);
    halvo::utils::endLogSession(); // twice in a row: nothing left to end
    halvo::utils::endLogSession();
}

struct PrintCase {
    const char* name;
    std::string text;
};

class ScriptLogPrint : public LogSessionTest, public testing::WithParamInterface<PrintCase> {};

TEST_P(ScriptLogPrint, ReachesTheLogWholeAndAsItIs) {
    startSession();
    scriptLogPrintFunction(nullptr, "%s", GetParam().text.c_str());
    const auto lines = readLines(logFolder() / "log.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(messageOf(lines[1]), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptLogPrint,
                         testing::Values(PrintCase{"Short", "Script error: Function paint() not found!"},
                                         PrintCase{"FillsTheBuffer", std::string(255, 'a')},
                                         PrintCase{"ExactlyTheBufferSize", std::string(256, 'b')},
                                         PrintCase{"Long", std::string(999, 'c') + "!"},
                                         PrintCase{"BracesStayLiteral", "value {} and {0} and {:>4}"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogSessionTest, ScriptPrintFormatsPrintfStyle) {
    startSession();
    scriptLogPrintFunction(nullptr, "%d%% of %s at %.2f", 42, "dry/wet", 1.5);
    const std::string longPart(600, 'x');
    scriptLogPrintFunction(nullptr, "%s=%d", longPart.c_str(), 7);
    const auto lines = readLines(logFolder() / "log.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(messageOf(lines[1]), "42% of dry/wet at 1.50");
    EXPECT_EQ(messageOf(lines[2]), longPart + "=7");
}

TEST_F(LogSessionTest, AFormattingErrorLogsNothing) {
    startSession();
    // The test process runs in the "C" locale, where this wide character has no narrow form.
    scriptLogPrintFunction(nullptr, "%ls", L"\u00e9");
    scriptLogPrintFunction(nullptr, nullptr);
    EXPECT_EQ(readLines(logFolder() / "log.txt").size(), 1u);
}

} // namespace

} // namespace log_session_test

// Runs every script of the conformance corpus in a fresh engine and compares what it printed, and how it
// ended, with the script's sibling .expected file. The layout and the .expected convention are described
// in the corpus folder's README.

#include "ScriptHarness.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corpus_test {

namespace {

namespace fs = std::filesystem;

// The editor's own open sizes, so every corpus run also goes through the pool record.
constexpr SQUnsignedInteger kInitialStackSize = 1024;
constexpr SQInteger kPoolSize = 1 << 20;
constexpr SQUnsignedInteger kThirdSize = 1 << 20;

// The engine calls back through plain function pointers, so the run in progress is reached through
// this pointer; the corpus runs one script at a time.
struct RunCapture {
    std::string printed;
    bool compileErrorSeen = false;
    std::string compileError;
};
RunCapture* activeCapture = nullptr;

void capturePrint(HSQUIRRELVM, const SQChar* format, ...) {
    if (activeCapture == nullptr)
        return;
    va_list args;
    va_start(args, format);
    halvo::script::test::appendPrinted(activeCapture->printed, format, args);
    va_end(args);
}

void captureCompileError(HSQUIRRELVM, const SQChar* desc, const SQChar*, SQInteger line, SQInteger column) {
    if (activeCapture == nullptr || activeCapture->compileErrorSeen)
        return;
    activeCapture->compileErrorSeen = true;
    activeCapture->compileError = "compile error: " + std::string(desc != nullptr ? desc : "") + " (line " +
                                  std::to_string(line) + ", column " + std::to_string(column) + ")";
}

using halvo::script::test::readFile;

// Keeps the error line on a line of its own even when the script's last print had no line end.
void appendLastLine(std::string& output, const std::string& line) {
    if (!output.empty() && output.back() != '\n')
        output += '\n';
    output += line;
    output += '\n';
}

// Runs a script in a fresh engine from the given working folder (embed names resolve against it) and
// returns what it printed followed by its compile or runtime error line, if any.
std::string runScript(const std::string& source, const std::string& sourceName,
                      const fs::path& workingFolder) {
    const halvo::script::test::WorkingFolder folder(workingFolder);
    RunCapture capture;
    activeCapture = &capture;
    HSQUIRRELVM vm = sq_open(kInitialStackSize, kPoolSize, kThirdSize);
    std::string output;
    if (vm == nullptr) {
        output = "sq_open failed\n";
    } else {
        sq_setprintfunc(vm, capturePrint);
        sq_setcompilererrorhandler(vm, captureCompileError);
        halvo::script::test::registerStdLibs(vm);
        const SQInteger top = sq_gettop(vm);
        if (SQ_FAILED(sq_compilebuffer(vm, source.data(), static_cast<SQInteger>(source.size()),
                                       sourceName.c_str(), SQTrue))) {
            output = capture.printed;
            appendLastLine(output, capture.compileErrorSeen ? capture.compileError
                                                            : std::string("compile error: (no report)"));
        } else {
            sq_pushroottable(vm);
            const bool failed = SQ_FAILED(sq_call(vm, 1, SQFalse, SQTrue));
            output = capture.printed;
            if (failed) {
                sq_getlasterror(vm);
                sq_tostring(vm, -1);
                const SQChar* message = nullptr;
                if (SQ_FAILED(sq_getstring(vm, -1, &message)) || message == nullptr)
                    message = "(no error text)";
                appendLastLine(output, std::string("error: ") + message);
            }
        }
        sq_settop(vm, top);
        sq_close(vm);
    }
    activeCapture = nullptr;
    return output;
}

struct CorpusCase {
    fs::path script;
    std::string relativeName; // "topic/name.nut", also the source name the script is compiled under
    std::string testName;     // "topic_name"
};

std::vector<CorpusCase> findCorpusCases() {
    std::vector<CorpusCase> cases;
    const fs::path root = HALVO_SCRIPT_CORPUS_DIR;
    std::error_code error;
    if (!fs::is_directory(root, error))
        return cases;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".nut")
            continue;
        CorpusCase c;
        c.script = entry.path();
        c.relativeName = fs::relative(entry.path(), root).generic_string();
        std::string name = fs::relative(entry.path(), root).replace_extension().generic_string();
        std::replace_if(
            name.begin(), name.end(),
            [](char ch) {
                return !((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'));
            },
            '_');
        c.testName = name;
        cases.push_back(c);
    }
    std::sort(cases.begin(), cases.end(),
              [](const CorpusCase& a, const CorpusCase& b) { return a.relativeName < b.relativeName; });
    return cases;
}

// Failure messages name the script rather than dumping the case's bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.relativeName;
}

class CorpusTest : public testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusTest, PrintsExpectedOutput) {
    const CorpusCase& c = GetParam();
    fs::path expectedPath = c.script;
    expectedPath.replace_extension(".expected");
    ASSERT_TRUE(fs::exists(expectedPath)) << "missing " << expectedPath;

    const std::string output = runScript(readFile(c.script), c.relativeName, c.script.parent_path());
    EXPECT_EQ(readFile(expectedPath), output) << c.relativeName;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, testing::ValuesIn(findCorpusCases()),
                         [](const testing::TestParamInfo<CorpusCase>& info) { return info.param.testName; });

TEST(CorpusRunnerTest, FindsTheCorpus) {
    EXPECT_GE(findCorpusCases().size(), 150u);
}

// Restores the process locale however the test ends.
class ProcessLocaleGuard {
  public:
    ProcessLocaleGuard() {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved = current != nullptr ? current : "C";
    }
    ~ProcessLocaleGuard() { std::setlocale(LC_ALL, saved.c_str()); }
    ProcessLocaleGuard(const ProcessLocaleGuard&) = delete;
    ProcessLocaleGuard& operator=(const ProcessLocaleGuard&) = delete;

  private:
    std::string saved;
};

// A host whose numeric locale writes a decimal comma must not change how scripts read or write numbers.
TEST(CorpusRunnerTest, NumbersIgnoreADecimalCommaProcessLocale) {
    ProcessLocaleGuard guard;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing; the install step provides it";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 1.5);
    ASSERT_STREQ("1,5", probe) << "the process locale did not switch to a decimal comma";

    const std::string script = "var a = 1.5;\n"
                               "print(a + \"\\n\");\n"
                               "print((a * 2 == 3) + \"\\n\");\n"
                               "var b = \"2.25\".tofloat();\n"
                               "print(b + \"\\n\");\n"
                               "print((b == 2.25) + \"\\n\");\n"
                               "print(\"7.5\".tointeger() + \"\\n\");\n"
                               "print((0.125).tostring() + \"\\n\");\n"
                               "print(1.0e+20 + \"\\n\");\n";
    EXPECT_EQ("1.5\ntrue\n2.25\ntrue\n7\n0.125\n1e+20\n",
              runScript(script, "locale.nut", fs::current_path()));
}

} // namespace

} // namespace corpus_test

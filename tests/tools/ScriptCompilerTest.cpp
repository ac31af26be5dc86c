// The offline script compiler: the sample under scripts/ is joined by the preprocessor and compiled at
// build time (halvo_compile_script); the tool is also run as a process for its errors, warnings and
// listing.

#include "script/SquirrelApi.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace script_compiler_test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Reading {
    std::string bytes;
    size_t pos = 0;
};

SQInteger readBytes(SQUserPointer up, SQUserPointer data, SQInteger n) {
    auto* r = static_cast<Reading*>(up);
    const size_t take = std::min(r->bytes.size() - r->pos, static_cast<size_t>(n));
    std::memcpy(data, r->bytes.data() + r->pos, take);
    r->pos += take;
    return static_cast<SQInteger>(take);
}

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool in `folder` with the given arguments through the shell, capturing both streams.
ToolRun runTool(const fs::path& folder, const std::string& arguments) {
    const fs::path out = folder / "tool.out";
    const fs::path err = folder / "tool.err";
    const std::string command = "cd " + quoted(folder.string()) + " && " + quoted(HALVO_SCRIPTC_PATH) + " " +
                                arguments + " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    ToolRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

class ScriptCompilerTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("halvo-scriptc-test-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    fs::path folder_;
};

// Keeps what the error handler saw of the call stack.
std::vector<std::string> frames;

void printInto(HSQUIRRELVM, const SQChar*, ...) {}

SQInteger recordStack(HSQUIRRELVM v) {
    SQStackInfos si;
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level)
        frames.push_back(std::string(si.source != nullptr ? si.source : "") + ":" + std::to_string(si.line));
    return 0;
}

TEST_F(ScriptCompilerTest, SampleBuiltByThePreprocessorRunsWithFilesAndLinesAndPayloads) {
    Reading stream{readFile(HALVO_SAMPLE_STREAM)};
    ASSERT_GE(stream.bytes.size(), 2u);
    HSQUIRRELVM v = sq_open(1024, 0, 0);
    sq_setprintfunc(v, printInto);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, readBytes, &stream)));
    EXPECT_EQ(stream.pos, stream.bytes.size());
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 1);

    // The embedded payloads equal the files.
    const char* files[] = {"data/empty.bin", "data/three.bin"};
    for (int k = 0; k < 2; ++k) {
        sq_pushroottable(v);
        sq_pushstring(v, "payloads", -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        sq_pushinteger(v, k);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        SQUserPointer data = nullptr;
        SQUserPointer tag = nullptr;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_getuserdata(v, -1, &data, &tag)));
        const std::string expected = readFile(fs::path(HALVO_SAMPLE_SCRIPT_DIR) / files[k]);
        ASSERT_EQ(sq_getsize(v, -1), static_cast<SQInteger>(expected.size())) << files[k];
        EXPECT_EQ(std::string(static_cast<const char*>(data), expected.size()), expected) << files[k];
        sq_pop(v, 3);
    }

    // A runtime error inside the library file names that file and line.
    frames.clear();
    sq_newclosure(v, recordStack, 0);
    sq_seterrorhandler(v);
    sq_pushroottable(v);
    sq_pushstring(v, "fail", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_close(v);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), "./lib.nut:5");
    bool mainFrame = false;
    for (const std::string& f : frames)
        mainFrame = mainFrame || f == "./main.nut:8";
    EXPECT_TRUE(mainFrame) << frames.size();
}

TEST_F(ScriptCompilerTest, CompilesEmbedsFromItsWorkingFolderAndListsOpcodes) {
    write("blob.bin", "xyz");
    write("a.nut", "# 1 \"real/name.nut\"\nfunction f(...) { return vargc; }\nreturn embed \"blob.bin\";\n");
    const ToolRun run = runTool(folder_, "a.nut -o a.cnut --list");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder_ / "a.cnut"));
    EXPECT_NE(run.out.find("RETURN"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("VARGC"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("userdata(3 bytes)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"real/name.nut\""), std::string::npos) << run.out;
    const std::string stream = readFile(folder_ / "a.cnut");
    EXPECT_EQ(stream.substr(0, 2), "\xFA\xFA");
}

TEST_F(ScriptCompilerTest, ErrorsNameFileLineAndColumnAndLeaveNoOutput) {
    struct Case {
        const char* source;
        const char* expected; // the start of the error line
    };
    const Case cases[] = {
        {"var a = 1;\n# 20 \"lib/widget.nut\"\nvar = 2;\n", "lib/widget.nut:20:"},
        {"return embed \"missing.bin\";\n", "bad.nut:1:"},
        {"var local = 1;\nlocal x = 2;\n", "bad.nut:2:"},
    };
    for (const Case& c : cases) {
        write("bad.nut", c.source);
        write("bad.cnut", "stale");
        const ToolRun run = runTool(folder_, "bad.nut -o bad.cnut");
        EXPECT_NE(run.status, 0) << c.source;
        EXPECT_EQ(run.err.rfind(c.expected, 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists(folder_ / "bad.cnut")) << c.source;
    }
}

TEST_F(ScriptCompilerTest, WarnsWhereAnOldNewSlotBecameAComparison) {
    write("old.nut", "t := {};\n/* a <- b */ var s = \"<-\";\n# 7 \"lib.nut\"\nt.x <- 1;\n");
    const ToolRun run = runTool(folder_, "old.nut -o old.cnut");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder_ / "old.cnut"));
    EXPECT_EQ(run.err.rfind("lib.nut:7:5: warning:", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("warning", run.err.find('\n')), std::string::npos)
        << "one warning only: " << run.err;
}

TEST_F(ScriptCompilerTest, CompilingIsDeterministic) {
    write("d.nut", "function f(a) { return a * 2; } print(f(3));\n");
    ASSERT_EQ(runTool(folder_, "d.nut -o one.cnut").status, 0);
    ASSERT_EQ(runTool(folder_, "d.nut -o two.cnut").status, 0);
    EXPECT_EQ(readFile(folder_ / "one.cnut"), readFile(folder_ / "two.cnut"));
}

} // namespace
} // namespace script_compiler_test

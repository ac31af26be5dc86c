// Loading the GPU Audio engine: the loader's answers for every kind of broken library, and the
// convolver's first use in a process (default folders set once, a failed load tried again).

#include "dsp/GPUConvolver.h"
#include "dsp/fake_gpu_engine/FakeGpuEngineTestSupport.h"
#include "platform/GpuAudioEngineLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace gpu_convolver_engine_load_test {

namespace {

using GPUA::client::EngineLibrary;
using halvo::test::FakeGpuEngineEnvironment;

const std::string root = HALVO_FAKE_GPU_ROOT;

struct LoadFailure {
    std::string folder;
    const char* fault;
    std::string text;
};

class EngineLoadFailure : public ::testing::TestWithParam<LoadFailure> {
  protected:
    FakeGpuEngineEnvironment environment;
};

TEST_P(EngineLoadFailure, GivesItsReasonAndKeepsNothingLoaded) {
    const LoadFailure& c = GetParam();
    environment.setFault(c.fault);
    std::string error;
    EXPECT_EQ(EngineLibrary::open(c.folder, error), nullptr);
    EXPECT_EQ(error.rfind(c.text, 0), 0u) << error;
    if (!c.folder.empty() && c.fault == nullptr) {
        const std::string path = c.folder + "/libgpu_audio.so";
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "closed again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineLoadFailure,
    ::testing::Values(
        LoadFailure{"", nullptr, "The GPU Audio engine folder is not set"},
        LoadFailure{root + "/no-such-folder", nullptr,
                    "Failed to load the GPU Audio engine from " + root + "/no-such-folder/libgpu_audio.so: "},
        LoadFailure{root + "/engine-no-entry", nullptr,
                    "The GPU Audio engine " + root +
                        "/engine-no-entry/libgpu_audio.so has no entry gpua_engine_get_api"},
        LoadFailure{root + "/engine-old-version", nullptr,
                    "The GPU Audio engine " + root +
                        "/engine-old-version/libgpu_audio.so does not offer interface version 2"},
        LoadFailure{root + "/engine-incomplete", nullptr,
                    "The GPU Audio engine " + root +
                        "/engine-incomplete/libgpu_audio.so has an incomplete interface table"},
        LoadFailure{root + "/engine/", "initialize",
                    "The GPU Audio engine " + root + "/engine/libgpu_audio.so failed to start (status 1)"}));

TEST(EngineLoad, EachOpenStartsTheEngineAndClosingShutsItDown) {
    FakeGpuEngineEnvironment environment;
    std::string error;
    auto first = EngineLibrary::open(HALVO_FAKE_GPU_ENGINE_DIR, error);
    ASSERT_NE(first, nullptr) << error;
    const int started = halvo::test::fakeEngineStats().initialized;
    EXPECT_GE(started, 1);
    {
        auto second = EngineLibrary::open(std::string(HALVO_FAKE_GPU_ENGINE_DIR) + "//", error);
        ASSERT_NE(second, nullptr) << error;
        EXPECT_EQ(halvo::test::fakeEngineStats().initialized, started + 1);
        EXPECT_EQ(second->api().version, GPUA_ENGINE_API_VERSION);
    }
    EXPECT_EQ(halvo::test::fakeEngineStats().initialized, started);
}

// Runs in a process of its own, where no engine has been loaded yet.
[[noreturn]] void firstUseInAFreshProcess() {
    auto stop = [](int step) {
        std::fprintf(stderr, "failed at step %d\n", step);
        std::_Exit(step);
    };
    const std::string engineDefault = "/Library/Application Support/GPU Audio/LTS/v2/engine";
    const std::string processorDefault = "/Library/Application Support/GPU Audio/LTS/v2/processors";
    unsetenv("GPUAUDIO_PATH");
    unsetenv("GPUAUDIO_PROCESSOR_PATH");
    unsetenv(FAKE_GPU_FAULT_VARIABLE);

    // No engine in the default folder here: the load fails with the loader's text.
    try {
        halvo::dsp::GPUConvolver convolver;
        stop(1);
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()).rfind("Failed to load the GPU Audio engine from " + engineDefault, 0) !=
            0)
            stop(2);
    }
    const char* engine = std::getenv("GPUAUDIO_PATH");
    const char* processors = std::getenv("GPUAUDIO_PROCESSOR_PATH");
    if (engine == nullptr || engine != engineDefault || processors == nullptr ||
        processors != processorDefault)
        stop(3);

    // The defaults are set once per process: an unset processor folder stays unset now, and the
    // failed load is tried again.
    setenv("GPUAUDIO_PATH", HALVO_FAKE_GPU_ENGINE_DIR, 1);
    unsetenv("GPUAUDIO_PROCESSOR_PATH");
    try {
        halvo::dsp::GPUConvolver convolver;
        stop(4);
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()) != "Failed to find halvo processor module")
            stop(5);
    }
    if (std::getenv("GPUAUDIO_PROCESSOR_PATH") != nullptr)
        stop(6);

    setenv("GPUAUDIO_PROCESSOR_PATH", HALVO_FAKE_GPU_PROCESSOR_DIR, 1);
    try {
        halvo::dsp::GPUConvolver convolver;
        if (convolver.init(1, 1, 64) != 0)
            stop(7);
    } catch (const std::exception&) {
        stop(8);
    }
    std::exit(0);
}

TEST(GPUConvolverFirstUse, SetsTheDefaultFoldersOnceAndTriesAFailedLoadAgain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        firstUseInAFreshProcess(), ::testing::ExitedWithCode(0),
        "Failed to load the GPU Audio engine from /Library/Application Support/GPU Audio/LTS/v2/engine");
}

} // namespace

} // namespace gpu_convolver_engine_load_test

// The fake-plug-in bundle entered, exited and unloaded as hosts do it: the module can be entered
// again after ModuleExit, loaded again after dlclose, and under AddressSanitizer nothing that its
// entry, effects and exit made (the main-thread dispatcher and queue among them) is stranded once it
// is unmapped. Skipped when the bundle was not built.

#include "support/LoadedVst3Module.h"
#include "support/TestFolder.h"
#include "support/Vst3FactoryEffect.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vst3_module_unload_test {
namespace {

using halvo::test::LoadedVst3Module;
using halvo::test::Vst3FactoryEffect;

constexpr Steinberg::int32 kFrames = 128;
constexpr float kFakeOutputMark = 0.25f; // what the kit's plug-in writes to every output sample

std::filesystem::path bundleBinary() {
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    return executable.parent_path().parent_path() / "Halvo Fake Plugin.vst3" / "Contents" / "x86_64-linux" /
           "Halvo Fake Plugin.so";
}

// One effect's whole life through the factory, with one block in between; the block's last output
// sample, or -1 when a step failed.
float oneEffectLifetime(Steinberg::IPluginFactory& factory) {
    Vst3FactoryEffect effect(factory);
    if (!effect.activate(kFrames, 48000.0) || !effect.process(0.5f))
        return -1.0f;
    const float mark = effect.right.back();
    return effect.release() ? mark : -1.0f;
}

// Entry, one effect, release of the factory, exit; true when every step answered as a host expects.
bool oneSession(LoadedVst3Module& module) {
    if (!module.entry(module.library))
        return false;
    Steinberg::IPluginFactory* factory = module.getFactory();
    if (factory == nullptr)
        return false;
    const float mark = oneEffectLifetime(*factory);
    const bool factoryGone = factory->release() == 0;
    return module.exit() && factoryGone && mark == kFakeOutputMark;
}

TEST(Vst3ModuleUnloadTest, EnteredAgainAfterExitTheModuleWorks) {
    const auto path = bundleBinary();
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "bundle not built: " << path;
    LoadedVst3Module module(path);
    ASSERT_TRUE(module.usable()) << dlerror();
    for (int session = 0; session < 3; ++session)
        EXPECT_TRUE(oneSession(module)) << "session " << session;
}

TEST(Vst3ModuleUnloadTest, UnloadedAndLoadedAgainNothingIsStranded) {
    if (!std::filesystem::exists(bundleBinary()))
        GTEST_SKIP() << "bundle not built: " << bundleBinary();
    // A copy of its own: other tests of this process may keep the bundle itself loaded.
    halvo::test::TestFolder folder;
    const std::filesystem::path path = std::filesystem::path(folder.path()) / "Unloaded Plugin.so";
    std::filesystem::copy_file(bundleBinary(), path);
    for (int load = 0; load < 2; ++load) {
        LoadedVst3Module module(path);
        ASSERT_TRUE(module.usable()) << dlerror();
        EXPECT_TRUE(oneSession(module)) << "load " << load;
        ASSERT_TRUE(module.unload());
        // Unmapped, the module's statics no longer point at what it made: anything still allocated
        // would now be a leak.
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "load " << load;
    }
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

} // namespace
} // namespace vst3_module_unload_test

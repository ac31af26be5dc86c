// The fake-plug-in bundle entered, exited and unloaded as hosts do it: the module can be entered
// again after ModuleExit, loaded again after dlclose, and under AddressSanitizer nothing that its
// entry, effects and exit made (the main-thread dispatcher and queue among them) is stranded once it
// is unmapped. Skipped when the bundle was not built.

#include "platform/vst3/IEditController.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vst3_module_unload_test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int32 kFrames = 128;
constexpr float kFakeOutputMark = 0.25f; // what the kit's plug-in writes to every output sample

std::filesystem::path bundleBinary() {
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    return executable.parent_path().parent_path() / "Halvo Fake Plugin.vst3" / "Contents" / "x86_64-linux" /
           "Halvo Fake Plugin.so";
}

class LoadedModule {
  public:
    explicit LoadedModule(const std::filesystem::path& path) {
        {
#if defined(__SANITIZE_ADDRESS__)
            // What the module's static initialisers make stays for the life of the mapping by
            // design (the window layer registers its drag-source class once per load); the check
            // below is about what entry, use and exit leave behind.
            __lsan::ScopedDisabler loading;
#endif
            library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (library == nullptr)
            return;
        entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
        exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
        getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory"));
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule() {
        if (library != nullptr)
            dlclose(library);
    }
    bool usable() const {
        return library != nullptr && entry && exit && getFactory;
    }
    // True when the module was unmapped.
    bool unload() {
        const bool closed = dlclose(library) == 0;
        library = nullptr;
        return closed;
    }

    void* library = nullptr;
    bool (*entry)(void*) = nullptr;
    bool (*exit)() = nullptr;
    IPluginFactory* (*getFactory)() = nullptr;
};

// One effect's whole life through the factory, with one block in between; the block's last output
// sample, or -1 when a step failed.
float oneEffectLifetime(IPluginFactory& factory) {
    PClassInfo info{};
    void* object = nullptr;
    if (factory.getClassInfo(0, &info) != kResultOk ||
        factory.createInstance(info.cid, IComponent::iid.data(), &object) != kResultOk)
        return -1.0f;
    auto* component = static_cast<IComponent*>(object);
    float mark = -1.0f;
    if (component->initialize(nullptr) == kResultOk) {
        if (auto* processor = queryInterfaceOf<IAudioProcessor>(component)) {
            ProcessSetup setup{kRealtime, kSample32, kFrames, 48000.0};
            std::vector<float> in(kFrames, 0.5f), left(kFrames), right(kFrames);
            float* inputs[2] = {in.data(), in.data()};
            float* outputs[2] = {left.data(), right.data()};
            AudioBusBuffers inBus{};
            inBus.numChannels = 2;
            inBus.channelBuffers32 = inputs;
            AudioBusBuffers outBus{};
            outBus.numChannels = 2;
            outBus.channelBuffers32 = outputs;
            ProcessData data{};
            data.numSamples = kFrames;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            if (processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk &&
                processor->process(data) == kResultOk)
                mark = right[kFrames - 1];
            component->setActive(false);
            processor->release();
        }
        component->terminate();
    }
    if (component->release() != 0)
        return -1.0f;
    return mark;
}

// Entry, one effect, release of the factory, exit; true when every step answered as a host expects.
bool oneSession(LoadedModule& module) {
    if (!module.entry(module.library))
        return false;
    IPluginFactory* factory = module.getFactory();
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
    LoadedModule module(path);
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
        LoadedModule module(path);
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

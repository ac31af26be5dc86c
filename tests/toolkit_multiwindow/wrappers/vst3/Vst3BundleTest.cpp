// The fake-plug-in bundle loaded as a host loads it: only the three entry points are visible, and
// a component made through its factory runs a block. Skipped when the bundle was not built.

#include "platform/vst3/IEditController.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <vector>

namespace halvo::test::vst3 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

std::filesystem::path bundleBinary() {
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    return executable.parent_path().parent_path() / "Halvo Fake Plugin.vst3" / "Contents" / "x86_64-linux" /
           "Halvo Fake Plugin.so";
}

TEST(Vst3BundleTest, EntryPointsFactoryAndOneBlock) {
    const auto path = bundleBinary();
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "bundle not built: " << path;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* entry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
    auto* exit = reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"));
    auto* getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory"));
    ASSERT_TRUE(entry && exit && getFactory);
    EXPECT_EQ(dlsym(library, "_Z20createPluginInstancev"), nullptr); // nothing else is exported
    EXPECT_EQ(dlsym(library, "InitModule"), nullptr);

    ASSERT_TRUE(entry(library));
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.data(), &object), kResultOk);
    auto* component = static_cast<IComponent*>(object);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    auto* processor = queryInterfaceOf<IAudioProcessor>(component);
    ASSERT_NE(processor, nullptr);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    std::vector<float> in(256, 0.5f), outL(256), outR(256);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    AudioBusBuffers inBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inputs;
    AudioBusBuffers outBus{};
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outputs;
    ProcessData data{};
    data.numSamples = 256;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    EXPECT_EQ(processor->process(data), kResultOk);
    EXPECT_EQ(outR[255], 0.25f); // the fake plug-in's mark
    component->setActive(false);
    EXPECT_EQ(component->terminate(), kResultOk);
    processor->release();
    EXPECT_EQ(component->release(), 0u);
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_TRUE(exit());
    // Left loaded: other tests of this process use the bundle too (Vst3ModuleUnloadTest unloads a
    // copy of its own).
}

} // namespace
} // namespace halvo::test::vst3

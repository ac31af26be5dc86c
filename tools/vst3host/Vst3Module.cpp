#include "tools/vst3host/Vst3Module.h"

#include "tools/vst3host/HostFailure.h"
#include "tools/vst3host/Utf16Text.h"

#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <utility>

// Present in leak-checking (ASan) builds only.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

namespace halvo::vst3host {

using namespace Steinberg;

namespace {

constexpr const char* kAudioEffectCategory = "Audio Module Class";
constexpr const char* kArchitectureFolder = "x86_64-linux";

template <typename Function> Function symbol(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

} // namespace

std::filesystem::path Vst3Module::binaryOf(const std::filesystem::path& bundle) {
    if (std::filesystem::is_regular_file(bundle))
        return bundle;
    std::filesystem::path folder = bundle;
    if (!folder.has_filename())
        folder = folder.parent_path(); // a trailing slash
    return folder / "Contents" / kArchitectureFolder / (folder.stem().string() + ".so");
}

Vst3Module::Vst3Module(const std::filesystem::path& bundle, FUnknown* hostContext)
    : binaryPath(binaryOf(bundle)) {
    if (!std::filesystem::exists(binaryPath))
        throw HostFailure("no module binary at " + binaryPath.string());
    library = dlopen(binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw HostFailure(std::string("dlopen failed: ") + (reason ? reason : "unknown reason"));
    }
    auto* moduleEntry = symbol<bool (*)(void*)>(library, "ModuleEntry");
    moduleExit = symbol<bool (*)()>(library, "ModuleExit");
    auto* getFactory = symbol<IPluginFactory* (*)()>(library, "GetPluginFactory");
    if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr)
        throw HostFailure("the module does not export ModuleEntry, ModuleExit and GetPluginFactory");
    if (!moduleEntry(library))
        throw HostFailure("ModuleEntry answered false");
    entered = true;
    pluginFactory = getFactory();
    if (pluginFactory == nullptr)
        throw HostFailure("GetPluginFactory answered null");
    // A second request must give the same factory with one more reference.
    IPluginFactory* again = getFactory();
    if (again != pluginFactory)
        throw HostFailure("a second GetPluginFactory gave another factory");
    again->release();
    readFactory(hostContext);
}

Vst3Module::~Vst3Module() {
    // Only reached without close after a failure: leave what can be left, keep the code mapped
    // (objects of the module may still be alive).
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (entered && moduleExit != nullptr)
        moduleExit();
}

void Vst3Module::readFactory(FUnknown* hostContext) {
    PFactoryInfo info{};
    if (pluginFactory->getFactoryInfo(&info) != kResultOk)
        throw HostFailure("getFactoryInfo failed");
    factoryVendor = Utf16Text::fromField(info.vendor, PFactoryInfo::kNameSize);

    void* face = nullptr;
    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
    if (pluginFactory->queryInterface(IPluginFactory3::iid.data(), &face) == kResultOk && face != nullptr) {
        factory3 = static_cast<IPluginFactory3*>(face);
        factoryLevel = 3;
    } else if (pluginFactory->queryInterface(IPluginFactory2::iid.data(), &face) == kResultOk &&
               face != nullptr) {
        factory2 = static_cast<IPluginFactory2*>(face);
        factoryLevel = 2;
    }
    if (factory3 != nullptr)
        factory2 = factory3;
    if (factory3 != nullptr)
        factory3->setHostContext(hostContext); // optional for a factory: any answer will do

    const int32 count = pluginFactory->countClasses();
    for (int32 index = 0; index < count; ++index) {
        ClassEntry entry;
        PClassInfo basic{};
        if (pluginFactory->getClassInfo(index, &basic) != kResultOk)
            throw HostFailure("getClassInfo(" + std::to_string(index) + ") failed");
        std::memcpy(entry.cid, basic.cid, sizeof(TUID));
        entry.name = Utf16Text::fromField(basic.name, PClassInfo::kNameSize);
        entry.category = Utf16Text::fromField(basic.category, PClassInfo::kCategorySize);
        if (factory2 != nullptr) {
            PClassInfo2 info2{};
            if (factory2->getClassInfo2(index, &info2) != kResultOk)
                throw HostFailure("getClassInfo2(" + std::to_string(index) + ") failed");
            if (std::memcmp(info2.cid, basic.cid, sizeof(TUID)) != 0)
                throw HostFailure("getClassInfo and getClassInfo2 disagree on the class id");
            entry.subCategories = Utf16Text::fromField(info2.subCategories, PClassInfo2::kSubCategoriesSize);
            entry.version = Utf16Text::fromField(info2.version, PClassInfo2::kVersionSize);
            entry.sdkVersion = Utf16Text::fromField(info2.sdkVersion, PClassInfo2::kVersionSize);
            entry.flags = info2.classFlags;
        }
        if (factory3 != nullptr) {
            PClassInfoW wide{};
            if (factory3->getClassInfoUnicode(index, &wide) != kResultOk)
                throw HostFailure("getClassInfoUnicode(" + std::to_string(index) + ") failed");
            if (Utf16Text::toUtf8(wide.name, PClassInfo::kNameSize) != entry.name)
                throw HostFailure("the Unicode class name differs from the 8-bit one");
        }
        classList.push_back(std::move(entry));
    }
    if (factory2 != nullptr)
        factory2->release();
}

const Vst3Module::ClassEntry& Vst3Module::audioEffectClass() const {
    for (const auto& entry : classList)
        if (entry.category == kAudioEffectCategory)
            return entry;
    throw HostFailure("the factory has no class of category \"" + std::string(kAudioEffectCategory) + "\"");
}

bool Vst3Module::close(bool leakCheckWhileMapped) {
    IPluginFactory* factory = std::exchange(pluginFactory, nullptr);
    const uint32 left = factory->release();
    if (left != 0)
        throw HostFailure("the factory keeps " + std::to_string(left) +
                          " references after the host released it");
    entered = false;
    if (!moduleExit())
        throw HostFailure("ModuleExit answered false");
    // The leak check runs while the module is still mapped: every instance is gone by now, but
    // the module keeps process-wide objects (main-thread queue, dispatcher) that unloading strands.
    if (leakCheckWhileMapped && __lsan_do_leak_check != nullptr)
        __lsan_do_leak_check();
    if (dlclose(library) != 0) {
        const char* reason = dlerror();
        throw HostFailure(std::string("dlclose failed: ") + (reason ? reason : "unknown reason"));
    }
    library = nullptr;
    void* stillThere = dlopen(binaryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (stillThere == nullptr)
        return true;
    dlclose(stillThere);
    return false;
}

bool Vst3Module::isMapped(const std::filesystem::path& binary) {
    std::error_code error;
    const std::string path = std::filesystem::canonical(binary, error).string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with(" " + path))
            return true;
    return false;
}

} // namespace halvo::vst3host

#pragma once
// A VST 3 bundle loaded as hosts load it: dlopen of the module binary, ModuleEntry, the factory
// and its classes; close releases the factory, calls ModuleExit and unloads, checking each step.
//
// Main thread only. Every failure is a HostFailure with a one-line reason.

#include "platform/vst3/IPluginFactory.h"

#include <filesystem>
#include <string>
#include <vector>

namespace halvo::vst3host {

class Vst3Module {
  public:
    struct ClassEntry {
        Steinberg::TUID cid;
        std::string name;
        std::string category;
        std::string subCategories; // empty without IPluginFactory2
        std::string version;
        std::string sdkVersion;
        Steinberg::uint32 flags = 0;
    };

    // The module binary of a bundle: the path itself when it names a file, else
    // <bundle>/Contents/x86_64-linux/<bundle name without .vst3>.so.
    static std::filesystem::path binaryOf(const std::filesystem::path& bundle);

    // hostContext goes to IPluginFactory3::setHostContext when the factory offers it.
    Vst3Module(const std::filesystem::path& bundle, Steinberg::FUnknown* hostContext);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    Steinberg::IPluginFactory& factory() { return *pluginFactory; }
    const std::filesystem::path& binary() const { return binaryPath; }
    const std::string& vendor() const { return factoryVendor; }
    const std::vector<ClassEntry>& classes() const { return classList; }
    int factoryVersion() const { return factoryLevel; }

    // The first class of the audio-effect category; fails when there is none.
    const ClassEntry& audioEffectClass() const;

    // Releases the factory (which must then be gone), ModuleExit, dlclose. Answers whether the
    // binary is unmapped afterwards (a module with unique symbols stays loaded). Under
    // LeakSanitizer the leak check runs before dlclose when leakCheckWhileMapped, and else at the
    // process's exit, when whatever the module left behind can no longer be reached.
    bool close(bool leakCheckWhileMapped = true);

    // Whether the process maps the file (its lines in /proc/self/maps).
    static bool isMapped(const std::filesystem::path& binary);

  private:
    void readFactory(Steinberg::FUnknown* hostContext);

    std::filesystem::path binaryPath;
    void* library = nullptr;
    bool (*moduleExit)() = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    std::string factoryVendor;
    std::vector<ClassEntry> classList;
    int factoryLevel = 1;
};

} // namespace halvo::vst3host

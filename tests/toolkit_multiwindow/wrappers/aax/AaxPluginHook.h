#pragma once
// Lets a test hand the adapter a plug-in other than the kit's FakePlugin (one that sends MIDI, for
// instance). The aax_tests executable defines the seam's createPluginInstance over this hook; with
// no hook set it makes the kit's configured FakePlugin.

#include <functional>

class AudioPluginBase;

namespace halvo::test::aax {

inline std::function<AudioPluginBase*()>& pluginFactoryHook() {
    static std::function<AudioPluginBase*()> hook;
    return hook;
}

// Sets the hook for one scope.
class ScopedPluginFactory {
  public:
    explicit ScopedPluginFactory(std::function<AudioPluginBase*()> factory) {
        pluginFactoryHook() = std::move(factory);
    }
    ~ScopedPluginFactory() { pluginFactoryHook() = nullptr; }
    ScopedPluginFactory(const ScopedPluginFactory&) = delete;
    ScopedPluginFactory& operator=(const ScopedPluginFactory&) = delete;
};

} // namespace halvo::test::aax

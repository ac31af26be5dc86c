#pragma once
// The module's one factory: the maker's record and the effect's class. Created by the first
// GetPluginFactory, shared by later ones (each adds a reference), gone with the last release.

#include "platform/vst3/IPluginFactory.h"

#include <atomic>

namespace halvo::vst3 {

class Vst3PluginFactory : public Steinberg::IPluginFactory3 {
  public:
    static constexpr const char* kVendor = "HALVO";
    static constexpr const char* kUrl = "https://halvo.audio";
    static constexpr const char* kEmail = "mailto:support@halvo.audio";
    static constexpr const char* kCategory = "Audio Module Class";
    static constexpr const char* kName = "Ostrell Tarrow Reverb Vemo";
    static constexpr const char* kSubCategories = "Spatial|Fx|Reverb|Up-Downmix";
    static constexpr const char* kVersion = "1.1.592";
    static constexpr const char* kSdkVersion = "VST 3.7.13";

    // The shared factory with one more reference. Any thread.
    static Steinberg::IPluginFactory* acquire();

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override;
    Steinberg::uint32 release() override;

    Steinberg::tresult getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 countClasses() override;
    Steinberg::tresult getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                      void** obj) override;
    Steinberg::tresult getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    Steinberg::tresult getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult setHostContext(Steinberg::FUnknown* context) override;

  private:
    Vst3PluginFactory() = default;
    virtual ~Vst3PluginFactory() = default;

    std::atomic<Steinberg::uint32> referenceCount{1};
};

} // namespace halvo::vst3

#include "toolkit_multiwindow/wrappers/aax/AaxEffectDescription.h"

#include "platform/aax/AAX_Exports.h"
#include "platform/aax/AAX_ICollection.h"
#include "platform/aax/AAX_IComponentDescriptor.h"
#include "platform/aax/AAX_IEffectDescriptor.h"
#include "platform/aax/AAX_IPropertyMap.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/HostCallGuard.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/wrappers/aax/AaxContextLayout.h"
#include "toolkit_multiwindow/wrappers/aax/AaxStemFormats.h"
#include "toolkit_multiwindow/wrappers/aax/AaxWrapperGui.h"
#include "toolkit_multiwindow/wrappers/aax/AaxWrapperParameters.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace halvo::aax {

namespace {

constexpr int kNameQueryBytes = 256;
constexpr std::uint32_t kAllMidiChannels = 0xFFFF;
constexpr std::uint32_t kMaxBusSearch = 1024;

// The temporary plug-in of a description ends on every path.
struct PluginDestroyer {
    void operator()(AudioPluginBase* plugin) const noexcept {
        Toolkit::guarded(Toolkit::kAaxLogPrefix, "destroy", 0, [plugin] {
            plugin->destroy();
            return 0;
        });
    }
};
using TemporaryPlugin = std::unique_ptr<AudioPluginBase, PluginDestroyer>;

std::vector<std::string> effectNames(AudioPluginBase& plugin) {
    std::vector<std::string> names;
    const auto take = [&](const char* name) {
        if (name != nullptr && std::strlen(name) <= kMaxNameLength)
            names.emplace_back(name);
    };
    take(plugin.getProductText());
    for (const char* key : {"shorterProductText", "shortestProductText"}) {
        char text[kNameQueryBytes] = {};
        if (plugin.queryProperty(key, text, kNameQueryBytes)) {
            text[kNameQueryBytes - 1] = '\0';
            take(text);
        }
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return names;
}

std::string midiNodeName(const char* product, int node, int nodes) {
    std::string name = product != nullptr ? product : "";
    if (nodes >= 2) {
        char number[16] = {};
        std::snprintf(number, sizeof number, " %d", node);
        name.append(number);
    }
    return name;
}

// Collects the first failure of a sequence of SDK calls.
class FirstFailure {
  public:
    void operator<<(AAX_Result result) {
        if (value == AAX_SUCCESS)
            value = result;
    }
    AAX_Result result() const { return value; }

  private:
    AAX_Result value = AAX_SUCCESS;
};

std::uint32_t acceptedBusCount(AudioPluginBase& plugin, std::uint64_t inputMask, std::uint64_t outputMask) {
    const auto channels = static_cast<std::uint32_t>(std::popcount(outputMask));
    for (std::uint32_t count = kMaxBusSearch / channels; count >= 1; --count)
        if (plugin.isChannelConfigSupported3D(inputMask, outputMask, count))
            return count;
    return 0;
}

AAX_Result describeEffect(AAX_ICollection& collection, AudioPluginBase& plugin) {
    const std::vector<std::string> names = effectNames(plugin);
    collection.SetManufacturerName(plugin.getManufacturerText());
    for (const auto& name : names)
        collection.AddPackageName(name.c_str());
    collection.SetPackageVersion(plugin.getVersion());

    AAX_IEffectDescriptor* descriptor = collection.NewDescriptor();
    if (descriptor == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    for (const auto& name : names)
        descriptor->AddName(name.c_str());
    descriptor->AddCategory(AAX_ePlugInCategory_Reverb);
    descriptor->AddProcPtr(reinterpret_cast<void*>(&AaxWrapperParameters::create),
                           kAAX_ProcPtrID_Create_EffectParameters);
    descriptor->AddProcPtr(reinterpret_cast<void*>(&AaxWrapperGui::create), kAAX_ProcPtrID_Create_EffectGUI);

    constexpr std::uint64_t kMono = Toolkit::SpeakerLayout::Mono;
    constexpr std::uint64_t kStereo = Toolkit::SpeakerLayout::Stereo;
    std::set<std::pair<std::uint64_t, std::uint64_t>> registered;
    const auto registerPair = [&](std::uint64_t in, std::uint64_t out, std::uint32_t buses) {
        const AAX_Result result = registerAaxComponent(descriptor, &plugin, in, out, buses);
        if (result == AAX_SUCCESS)
            registered.emplace(in, out);
        return result;
    };
    for (const std::uint32_t inputStem : aaxStemFormatList()) {
        for (const std::uint32_t outputStem : aaxStemFormatList()) {
            const std::uint64_t inputMask = aaxStemFormatToSpeakerLayout(inputStem);
            const std::uint64_t outputMask = aaxStemFormatToSpeakerLayout(outputStem);
            if (outputMask == 0 || registered.contains({inputMask, outputMask}))
                continue;
            const std::uint32_t buses = acceptedBusCount(plugin, inputMask, outputMask);
            if (buses == 0)
                continue;
            if (inputMask == kStereo && outputMask == kStereo && buses == 1) {
                // Mono tracks get the stereo plug-in too, accepted or not: it runs as stereo.
                for (const std::uint64_t monoOut : {kMono, kStereo})
                    if (!registered.contains({kMono, monoOut}))
                        if (const AAX_Result result = registerPair(kMono, monoOut, 1); result != AAX_SUCCESS)
                            return result;
            }
            if (const AAX_Result result = registerPair(inputMask, outputMask, buses); result != AAX_SUCCESS)
                return result;
        }
    }
    return collection.AddEffect(aaxEffectIdentifier(plugin.getPluginCode()).c_str(), descriptor);
}

} // namespace

std::string aaxEffectIdentifier(std::uint32_t productCode) {
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((productCode >> shift) & 0xFF);
        code += (c >= 0x20 && c < 0x7F && c != '.') ? c : '_';
    }
    return "com.halvo.aax." + code;
}

std::string aaxAuxOutputName(int bus, int channels) {
    char name[64] = {};
    if (channels == 1)
        std::snprintf(name, sizeof name, "Out %d", bus + 1);
    else if (channels == 2)
        std::snprintf(name, sizeof name, bus >= 49 ? "Out%d/%d" : "Out %d/%d", 2 * bus + 1, 2 * bus + 2);
    else
        std::snprintf(name, sizeof name, (bus + 1) * channels >= 100 ? "Out%d-%d" : "Out %d-%d",
                      bus * channels + 1, (bus + 1) * channels);
    return name;
}

AAX_Result registerAaxComponent(AAX_IEffectDescriptor* effectDescriptor, AudioPluginBase* plugin,
                                std::uint64_t inputMask, std::uint64_t outputMask,
                                std::uint32_t outputBusCount) {
    if (effectDescriptor == nullptr || plugin == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    AAX_IComponentDescriptor* component = effectDescriptor->NewComponentDescriptor();
    if (component == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const std::uint32_t inputStem = speakerLayoutToAaxStemFormat(inputMask != 0 ? inputMask : outputMask);
    const std::uint32_t outputStem = speakerLayoutToAaxStemFormat(outputMask);
    const bool sideChain = plugin->getNumSideChainInputs() > 0;

    FirstFailure failure;
    failure << component->AddAudioIn(context::kAudioInput);
    if (sideChain)
        failure << component->AddSideChainIn(context::kSideChain);
    else
        failure << component->AddPrivateData(context::kSideChain, context::kReserveSize);
    failure << component->AddAudioOut(context::kAudioOutput);
    const int stemChannels = static_cast<int>(AAX_STEM_FORMAT_CHANNEL_COUNT(outputStem));
    for (std::uint32_t bus = 1; bus < outputBusCount; ++bus)
        failure << component->AddAuxOutputStem(0, static_cast<std::int32_t>(outputStem),
                                               aaxAuxOutputName(static_cast<int>(bus), stemChannels).c_str());
    failure << component->AddAudioBufferLength(context::kBufferLength);
    failure << component->AddDataInPort(context::kBypassPort, context::kPortPacketSize,
                                        AAX_eDataInPortType_Buffered);
    const int parameters = std::clamp(plugin->getParameterCount(), 0, context::kMaxParameterPorts);
    for (int port = 0; port < context::kMaxParameterPorts; ++port) {
        if (port < parameters)
            failure << component->AddDataInPort(context::kFirstParameterPort + port, context::kPortPacketSize,
                                                AAX_eDataInPortType_Buffered);
        else
            failure << component->AddPrivateData(context::kFirstParameterPort + port, context::kReserveSize);
    }
    failure << component->AddClock(context::kClock);
    const char* product = plugin->getProductText();
    const auto addNodes = [&](std::int32_t first, int count, AAX_EMIDINodeType type) {
        count = std::clamp(count, 0, context::kMaxMidiNodes);
        for (int node = 0; node < context::kMaxMidiNodes; ++node) {
            if (node < count)
                failure << component->AddMIDINode(
                    first + node, type, midiNodeName(product, node + 1, count).c_str(), kAllMidiChannels);
            else
                failure << component->AddPrivateData(first + node, context::kReserveSize);
        }
    };
    addNodes(context::kFirstMidiInput, plugin->getNumMidiInputs(), AAX_eMIDINodeType_LocalInput);
    addNodes(context::kFirstMidiOutput, plugin->getNumMidiOutputs(), AAX_eMIDINodeType_LocalOutput);
    failure << component->AddMIDINode(context::kTransport, AAX_eMIDINodeType_Transport, "Transport",
                                      kAllMidiChannels);
    failure << component->AddPrivateData(context::kInstance, context::kInstanceSize);
    if (failure.result() != AAX_SUCCESS)
        return failure.result();

    AAX_IPropertyMap* properties = component->NewPropertyMap();
    if (properties == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    const auto stemIndex = [](std::uint32_t stem) { return AAX_STEM_FORMAT_INDEX(stem) & 0xFFFFu; };
    const AAX_CTypeID nativeId = kNativeIdBase - ((stemIndex(inputStem) << 8) | stemIndex(outputStem));
    properties->AddProperty(AAX_eProperty_ManufacturerID,
                            static_cast<AAX_CPropertyValue>(plugin->getManufacturerCode()));
    properties->AddProperty(AAX_eProperty_ProductID,
                            static_cast<AAX_CPropertyValue>(plugin->getPluginCode()));
    properties->AddProperty(AAX_eProperty_CanBypass, 1);
    properties->AddProperty(AAX_eProperty_InputStemFormat, static_cast<AAX_CPropertyValue>(inputStem));
    properties->AddProperty(AAX_eProperty_OutputStemFormat, static_cast<AAX_CPropertyValue>(outputStem));
    if (sideChain)
        properties->AddProperty(AAX_eProperty_SupportsSideChainInput, 1);
    properties->AddProperty(AAX_eProperty_LatencyContribution, plugin->getLatency());
    properties->AddProperty(AAX_eProperty_PlugInID_Native, static_cast<AAX_CPropertyValue>(nativeId));
    properties->AddProperty(AAX_eProperty_Constraint_AlwaysProcess, 1);

    if (const AAX_Result result = component->AddProcessProc_Native(&aaxRenderAudio, properties);
        result != AAX_SUCCESS)
        return result;
    return effectDescriptor->AddComponent(component);
}

} // namespace halvo::aax

AAX_Result GetEffectDescriptions(AAX_ICollection* outCollection) {
    using namespace halvo::aax;
    if (outCollection == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    return Toolkit::guarded(Toolkit::kAaxLogPrefix, "GetEffectDescriptions",
                            static_cast<AAX_Result>(AAX_ERROR_NULL_OBJECT), [&] {
                                const TemporaryPlugin plugin(createPluginInstance());
                                if (!plugin)
                                    return static_cast<AAX_Result>(AAX_ERROR_NULL_OBJECT);
                                return describeEffect(*outCollection, *plugin);
                            });
}

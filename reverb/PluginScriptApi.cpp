#include "reverb/PluginScriptApi.h"

#include "common/utils/LogSession.h"
#include "common/utils/Settings.h"
#include "common/utils/StringConversion.h"
#include "platform/MacUtilities.h"
#include "platform/PropertyList.h"
#include "reverb/ChannelScriptRef.h"
#include "reverb/EditorFiles.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/ImpulseViewModelScriptApi.h"
#include "reverb/InterPluginScriptApi.h"
#include "reverb/Notification.h"
#include "reverb/Plugin.h"
#include "reverb/PositionChainBuilder.h"
#include "script/sqrat/Class.h"
#include "script/sqrat/Exception.h"
#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootTable.h"
#include "script/sqrat/Var.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/scripthost/ScriptInt64.h"
#include "toolkit_multiwindow/scripthost/ScriptJson.h"
#include "toolkit_multiwindow/scripthost/WrappedBinder.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace halvo::tarrow::plugin_script_api {

// A speaker mask as scripts pass and receive it: [high 32 bits, low 32 bits].
struct ScriptMask {
    std::uint64_t bits = 0;
};

// A script value that crosses as JSON (tables, arrays, numbers, bools, texts, null).
struct ScriptJsonValue {
    nlohmann::json value;
};

// "plugin".getChannel's answer: a "Channel" instance, or null past the records.
struct ChannelOrNull {
    std::optional<ChannelScriptRef> channel;
};

} // namespace halvo::tarrow::plugin_script_api

namespace Sqrat {

template <> struct Var<halvo::tarrow::plugin_script_api::ScriptMask> {
    using Mask = halvo::tarrow::plugin_script_api::ScriptMask;
    Var(HSQUIRRELVM v, SQInteger idx)
        : value{static_cast<std::uint64_t>(Toolkit::ScriptInt64::readInt64FromScript(v, idx))} {}
    Mask& get() noexcept { return value; }
    static void push(HSQUIRRELVM v, const Mask& mask) {
        Toolkit::ScriptInt64::pushScriptInt64(v, static_cast<std::int64_t>(mask.bits));
    }

    Mask value;
};

template <> struct Var<halvo::tarrow::plugin_script_api::ScriptJsonValue> {
    using Json = halvo::tarrow::plugin_script_api::ScriptJsonValue;
    Var(HSQUIRRELVM v, SQInteger idx) : value{Toolkit::ScriptJson::squirrelToJson(v, idx)} {}
    Json& get() noexcept { return value; }
    // A value the script cannot hold (nested too deeply, past the engine's bounds) reads as null, as
    // an unreadable file does.
    static void push(HSQUIRRELVM v, const Json& json) {
        try {
            Toolkit::ScriptJson::pushJsonToScript(v, json.value);
        } catch (const Sqrat::Exception&) {
            sq_pushnull(v);
        }
    }

    Json value;
};

template <> struct Var<halvo::tarrow::plugin_script_api::ChannelOrNull> {
    static void push(HSQUIRRELVM v, const halvo::tarrow::plugin_script_api::ChannelOrNull& result) {
        if (result.channel)
            Var<halvo::tarrow::ChannelScriptRef>::push(v, *result.channel);
        else
            sq_pushnull(v);
    }
};

} // namespace Sqrat

namespace halvo::tarrow {

namespace plugin_script_api {
namespace {

using Toolkit::ToolkitScriptApi;
using WrappedMethod = ToolkitScriptApi::WrappedMethod;

// The engine's print function: the text goes to the plug-in's log at info level. The log's own
// print function is declared over an engine handle of its own, so the text is formatted here and
// handed on whole.
void printToLog(HSQUIRRELVM, const SQChar* format, ...) {
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length > 0) {
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
        utils::scriptLogPrintFunction(nullptr, "%s", text.c_str());
    }
    va_end(args);
}

// Short speaker name -> mask of the speaker model, made on first use and kept for the process.
const std::unordered_map<std::string, std::uint64_t>& speakerNameTable() {
    static const std::unordered_map<std::string, std::uint64_t> table = [] {
        std::unordered_map<std::string, std::uint64_t> names;
        for (int bit = 0; bit < Toolkit::kNumSpeakers; ++bit) {
            const std::uint64_t speaker = std::uint64_t{1} << bit;
            if (const char* name = Toolkit::getSpeakerShortName(speaker))
                names.emplace(name, speaker);
        }
        return names;
    }();
    return table;
}

std::string openFileName(const std::string& title, const std::string& startFolder) {
    const std::wstring chosen =
        Toolkit::openFileDialog(utils::toWideString(title), {}, utils::toWideString(startFolder), true);
    return utils::toNarrowString(chosen);
}

// A setting as the store holds it, read through the number's own conversions; anything else
// (absent, or not a number) gives the fallback.
bool readBoolSetting(Plugin& plugin, const std::string& key, bool fallback) {
    return plugin.getSettings().readValue(key).boolValue().value_or(fallback);
}

double readDoubleSetting(Plugin& plugin, const std::string& key, double fallback) {
    return plugin.getSettings().readValue(key).doubleValue().value_or(fallback);
}

} // namespace
} // namespace plugin_script_api

using plugin_script_api::ChannelOrNull;
using plugin_script_api::ScriptJsonValue;
using plugin_script_api::ScriptMask;

const std::vector<Toolkit::ToolkitScriptApi::WrappedMethod>& PluginScriptApi::pluginMethods() {
    static const std::vector<Toolkit::ToolkitScriptApi::WrappedMethod> methods = {
        {"getChannelConfig", 0}, {"getSpeakerIndexForOutputConfig", 1},
        {"getSpeakerAngle", 1},  {"getChannelCount", 0},
        {"getChannel", 1},       {"switchABState", 0},
        {"copyABState", 0},      {"loadPreferences", 0},
        {"savePreferences", 1},  {"setClipboardData", 1},
        {"getClipboardData", 0}, {"setBoolSetting", 2},
        {"getBoolSetting", 2},   {"setDoubleSetting", 2},
        {"getDoubleSetting", 2}, {"loadBitmapAsync", 3},
    };
    return methods;
}

std::int32_t PluginScriptApi::speakerIndexInOutput(const std::string& shortName, std::uint64_t outMask) {
    const auto& table = plugin_script_api::speakerNameTable();
    const auto found = table.find(shortName);
    if (found == table.end())
        return -1;
    const std::uint64_t speaker = found->second;
    if ((outMask & speaker) == 0)
        throw std::runtime_error(kChannelNotInConfiguration);
    // The set bits below the speaker's own: its channel in the output order.
    return static_cast<std::int32_t>(std::popcount(outMask & (speaker - 1)));
}

void PluginScriptApi::registerAll(Plugin& plugin, HSQUIRRELVM vm) {
    sq_setprintfunc(vm, &plugin_script_api::printToLog);
    bindSpeakerFunctions(vm);
    bindChannel(vm);
    bindPlugin(plugin, vm);
    bindNotification(vm);
    // Why the hall is silent at the host's rate, for the editor's status; empty while it plays.
    Sqrat::RootTable(vm).Func("getHallCondition", [&plugin]() {
        return audioprocessor::hallCondition(static_cast<double>(plugin.getSampleRate()));
    });
    registerImpulseViewModelApi(plugin, vm);
    registerInterPluginApi(plugin, vm);
}

void PluginScriptApi::bindSpeakerFunctions(HSQUIRRELVM vm) {
    Sqrat::RootTable root(vm);
    root.Func("getSpeakerName", [](ScriptMask speaker) { return Toolkit::getSpeakerName(speaker.bits); })
        .Func("getSpeakerShortName",
              [](ScriptMask speaker) { return Toolkit::getSpeakerShortName(speaker.bits); })
        .Func("getChannelConfigName",
              [](ScriptMask mask) { return Toolkit::getChannelConfigName(mask.bits); })
        .Func("isLeftSpeaker", [](ScriptMask mask) { return Toolkit::isLeftSpeaker(mask.bits); })
        .Func("isRightSpeaker", [](ScriptMask mask) { return Toolkit::isRightSpeaker(mask.bits); })
        .Func("indexToSpeaker", [](int index) { return ScriptMask{Toolkit::indexToSpeaker(index)}; })
        .Func("speakerToIndex", [](ScriptMask speaker) { return Toolkit::speakerToIndex(speaker.bits); })
        // Replaced by the one-argument wrapper of "plugin" once the wrappers run.
        .Func("getSpeakerAngle",
              [](ScriptMask speaker, ScriptMask configuration) {
                  return Toolkit::getSpeakerAngle(speaker.bits, configuration.bits);
              })
        .Func("rightFromLeftSpeaker",
              [](ScriptMask speaker) { return ScriptMask{Toolkit::rightFromLeftSpeaker(speaker.bits)}; })
        .Func("leftFromRightSpeaker",
              [](ScriptMask speaker) { return ScriptMask{Toolkit::leftFromRightSpeaker(speaker.bits)}; })
        // The second text takes no part.
        .Func("getOpenFileName",
              [](const std::string& title, const std::string&, const std::string& startFolder) {
                  return plugin_script_api::openFileName(title, startFolder);
              });
}

void PluginScriptApi::bindChannel(HSQUIRRELVM vm) {
    Sqrat::Class<ChannelScriptRef, Sqrat::NoConstructor<ChannelScriptRef>> cls(vm, "Channel");
    cls.Prop(
           "speaker", [](const ChannelScriptRef& channel) { return ScriptMask{channel.getSpeaker()}; },
           [](ChannelScriptRef& channel, ScriptMask speaker) { channel.setSpeaker(speaker.bits); })
        .Func("getPeak", &ChannelScriptRef::getPeak)
        .Func("getRmsSquared", &ChannelScriptRef::getRmsSquared);
    Sqrat::RootTable(vm).Bind("Channel", cls);
}

void PluginScriptApi::bindPlugin(Plugin& plugin, HSQUIRRELVM vm) {
    {
        Sqrat::Class<Plugin, Sqrat::NoConstructor<Plugin>> cls(vm, "Plugin");
        Toolkit::WrappedBinder binder(cls, pluginMethods());
        binder.func("getChannelConfig", [](Plugin& p) { return ScriptMask{p.getChannelConfig()}; })
            .func("getSpeakerIndexForOutputConfig",
                  [](Plugin& p, const std::string& name) {
                      return speakerIndexInOutput(name, p.getChannelConfig());
                  })
            .func("getSpeakerAngle",
                  [](Plugin& p, ScriptMask speaker) {
                      return Toolkit::getSpeakerAngle(speaker.bits, p.getChannelConfig());
                  })
            .func("getChannelCount", [](Plugin& p) { return static_cast<int>(p.getOutputChannels().size()); })
            .func("getChannel",
                  [](Plugin& p, int index) {
                      ChannelOrNull result;
                      if (index >= 0 && static_cast<std::size_t>(index) < p.getOutputChannels().size())
                          result.channel.emplace(p, static_cast<std::size_t>(index));
                      return result;
                  })
            .func("switchABState", [](Plugin& p) { p.switchABState(); })
            .func("copyABState", [](Plugin& p) { p.copyABState(); })
            .func("loadPreferences",
                  [](Plugin&) { return ScriptJsonValue{EditorFiles::load(EditorFiles::kPreferencesFile)}; })
            .func("savePreferences",
                  [](Plugin&, const ScriptJsonValue& value) {
                      return EditorFiles::save(EditorFiles::kPreferencesFile, value.value);
                  })
            .func("setClipboardData",
                  [](Plugin&, const ScriptJsonValue& value) {
                      return EditorFiles::save(EditorFiles::kClipboardFile, value.value);
                  })
            .func("getClipboardData",
                  [](Plugin&) { return ScriptJsonValue{EditorFiles::load(EditorFiles::kClipboardFile)}; })
            .func("setBoolSetting",
                  [](Plugin& p, const std::string& key, bool value) {
                      p.getSettings().writeValue(key, platform::PropertyList::boolean(value));
                  })
            .func("getBoolSetting",
                  [](Plugin& p, const std::string& key, bool fallback) {
                      return plugin_script_api::readBoolSetting(p, key, fallback);
                  })
            .func("setDoubleSetting",
                  [](Plugin& p, const std::string& key, double value) {
                      p.getSettings().writeValue(key, platform::PropertyList::real(value));
                  })
            .func("getDoubleSetting",
                  [](Plugin& p, const std::string& key, double fallback) {
                      return static_cast<float>(plugin_script_api::readDoubleSetting(p, key, fallback));
                  })
            // Each engine's binding names that engine, so that its pictures come back to it.
            .func("loadBitmapAsync", [vm](Plugin& p, int id, const std::string& fileName, float scale) {
                p.loadBitmapAsync(id, fileName, scale, reinterpret_cast<SQVM*>(vm));
            });
        binder.finish();
        Sqrat::RootTable(vm).Bind("Plugin", cls).SetInstance("plugin", &plugin);
    }
    Toolkit::ToolkitScriptApi::runRootWrappers(
        vm, Toolkit::ToolkitScriptApi::wrapperScript("plugin", pluginMethods()), kPluginWrapperFailure);
}

static_assert(Notification::kImpulseModelChanged == view_model::ImpulseViewModel::kImpulseModelChanged);

void PluginScriptApi::bindNotification(HSQUIRRELVM vm) {
    Sqrat::Class<Notification, Sqrat::NoConstructor<Notification>> cls(vm, "Notification");
    cls.SetStaticValue("ImpulseModelChanged", Notification::kImpulseModelChanged);
    Sqrat::RootTable(vm).Bind("Notification", cls);
}

} // namespace halvo::tarrow

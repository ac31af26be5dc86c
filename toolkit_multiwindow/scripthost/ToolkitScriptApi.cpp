#include "toolkit_multiwindow/scripthost/ToolkitScriptApi.h"

#include "script/sqrat/Class.h"
#include "script/sqrat/Exception.h"
#include "script/sqrat/NativeCall.h"
#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootFunctionScript.h"
#include "script/sqrat/RootTable.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/INotifier.h"
#include "toolkit_multiwindow/ParameterFormat.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/TypedValueReader.h"
#include "toolkit_multiwindow/scripthost/ScriptBlob.h"
#include "toolkit_multiwindow/scripthost/ScriptInt64.h"
#include "toolkit_multiwindow/scripthost/SquirrelPresets.h"
#include "toolkit_multiwindow/scripthost/WrappedBinder.h"
#include "toolkit_multiwindow/view/OSInterface.h"

#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace Toolkit {

namespace toolkit_script_api {
namespace {

constexpr char kBlobExpected[] = "Presets: blob expected";

// Every releasing member of "Presets" drops the store's result buffer before it asks the store.
SquirrelPresets& released(SquirrelPresets& store) noexcept {
    store.releasePresetResult();
    return store;
}

// Loads through the store's result buffer and hands the script its own counted copy.
SQInteger pushLoadedPreset(HSQUIRRELVM v, SquirrelPresets& store, const std::string& name, bool system) {
    const std::vector<std::uint8_t> bytes = released(store).loadPresetFile(name, system);
    const std::uint8_t* held = store.holdPresetResult(bytes);
    // The store caps what it loads far below the blob's limit; an empty blob all the same if not.
    if (!ScriptBlob::push(v, held, bytes.size()))
        ScriptBlob::push(v, nullptr, 0);
    return 1;
}

// The store behind the native's `this`, or null when `this` is no "Presets" instance.
SquirrelPresets* presetsOf(HSQUIRRELVM v) noexcept {
    try {
        return static_cast<SquirrelPresets*>(
            Sqrat::InstanceHolder::objectAs(v, 1, Sqrat::ClassType<SquirrelPresets>::tag()));
    } catch (...) {
        return nullptr;
    }
}

// "loadSystemPreset"/"loadUserPreset": (this, name) -> blob. A raw native, so the result is the
// blob userdata rather than a conversion of a C++ value.
template <bool kSystem> SQInteger loadPresetNative(HSQUIRRELVM v) {
    SquirrelPresets* self = presetsOf(v);
    if (self == nullptr)
        return sq_throwerror(v, Sqrat::ArgumentError::kNotStatic);
    try {
        const std::string name = Sqrat::Var<std::string>(v, 2).get();
        return pushLoadedPreset(v, *self, name, kSystem);
    } catch (const std::exception& error) {
        return sq_throwerror(v, error.what());
    } catch (...) {
        return sq_throwerror(v, "Presets: load failed");
    }
}

// "savePreset": (this, name, blob) -> bool. The blob is read before the result buffer goes, so a
// preset loaded and saved again through one instance is written intact.
SQInteger savePresetNative(HSQUIRRELVM v) {
    SquirrelPresets* self = presetsOf(v);
    if (self == nullptr)
        return sq_throwerror(v, Sqrat::ArgumentError::kNotStatic);
    const std::optional<std::span<const std::uint8_t>> blob = ScriptBlob::read(v, 3);
    if (!blob)
        return sq_throwerror(v, kBlobExpected);
    try {
        const std::string name = Sqrat::Var<std::string>(v, 2).get();
        // The blob is the engine's own block, held on the stack for the whole call: releasing the
        // store's result buffer cannot touch it.
        const bool saved = released(*self).savePreset(name, blob->data(), blob->size());
        sq_pushbool(v, saved ? SQTrue : SQFalse);
        return 1;
    } catch (const std::exception& error) {
        return sq_throwerror(v, error.what());
    } catch (...) {
        return sq_throwerror(v, "Presets: save failed");
    }
}

} // namespace
} // namespace toolkit_script_api

const std::vector<ToolkitScriptApi::WrappedMethod>& ToolkitScriptApi::osMethods() {
    static const std::vector<WrappedMethod> methods = {
        {"getCursorX", 0},
        {"getCursorY", 0},
        {"setCursorPosition", 2},
        {"setCursor", 2},
        {"setCursorImage", 6},
        {"grabMouse", 1},
        {"releaseMouse", 1},
        {"grabKeyboard", 1},
        {"releaseKeyboard", 1},
        {"createWindow", 1},
        {"destroyWindow", 1},
        {"windowGeometryChanged", 1},
        {"windowVisibleChanged", 1},
        {"setDragDropEnabled", 2},
        {"startDrag", 8},
        {"getModifiers", 0},
        {"getScreenWidth", 1},
        {"getScreenHeight", 1},
        {"getScreenWorkArea", 1},
        {"getWindowScreenX", 1},
        {"getWindowScreenY", 1},
        {"getWindowScale", 1},
        {"getSystemScale", 0},
        {"raiseWindow", 1},
        {"updateWindow", 5},
        {"setWindowAlpha", 2},
        {"setClipboardText", 1},
        {"getClipboardText", 0},
        {"openUrl", 1},
    };
    return methods;
}

const std::vector<ToolkitScriptApi::WrappedMethod>& ToolkitScriptApi::notifierMethods() {
    static const std::vector<WrappedMethod> methods = {{"postNotification", 1}};
    return methods;
}

const std::vector<ToolkitScriptApi::WrappedMethod>& ToolkitScriptApi::pluginMethods() {
    static const std::vector<WrappedMethod> methods = {
        {"getProductText", 0},
        {"getManufacturerText", 0},
        {"getVersionText", 0},
        {"getSampleRate", 0},
        {"getParameterCount", 0},
        {"getParameterId", 1},
        {"getParameterIndex", 1},
        {"getParameterIndexFromHostIndex", 1},
        {"getParameterName", 1},
        {"getParameterDefaultValue", 1},
        {"getParameterValue", 1},
        {"setParameterValue", 2},
        {"getParameterMappedValue", 1},
        {"setParameterMappedValue", 2},
        {"setParameterEditing", 2},
        {"isParameterEditing", 1},
        {"isParameterAutomatable", 1},
        {"getParameterFormat", 1},
        {"getHostName", 0},
        {"getPluginFormat", 0},
    };
    return methods;
}

std::string ToolkitScriptApi::wrapperScript(const char* objectName,
                                            const std::vector<WrappedMethod>& methods) {
    std::string script;
    for (const WrappedMethod& method : methods)
        script += Sqrat::makeRootFunctionScript(objectName, method.name, method.argumentCount);
    return script;
}

void ToolkitScriptApi::runRootWrappers(HSQUIRRELVM vm, const std::string& script, const char* failureText) {
    try {
        Sqrat::RootFunctionScript::run(vm, script, failureText);
    } catch (const Sqrat::Exception&) {
        // The editor's creation reports these by the text pointer itself.
        throw failureText;
    }
}

void ToolkitScriptApi::bindOSInterface(HSQUIRRELVM vm, OSInterface* os) {
    {
        using Os = OSInterface;
        Sqrat::Class<Os, Sqrat::NoConstructor<Os>> cls(vm, "Toolkit::OSInterface");
        WrappedBinder binder(cls, osMethods());
        binder.func("getCursorX", &Os::getCursorX)
            .func("getCursorY", &Os::getCursorY)
            .func("setCursorPosition", &Os::setCursorPosition)
            .func("setCursor", &Os::setCursor)
            .func("setCursorImage", &Os::setCursorImage)
            .func("grabMouse", &Os::grabMouse)
            .func("releaseMouse", &Os::releaseMouse)
            .func("grabKeyboard", &Os::grabKeyboard)
            .func("releaseKeyboard", &Os::releaseKeyboard)
            .func("createWindow", &Os::createWindow)
            .func("destroyWindow", &Os::destroyWindow)
            .func("windowGeometryChanged", &Os::windowGeometryChanged)
            .func("windowVisibleChanged", &Os::windowVisibleChanged)
            .func("setDragDropEnabled", &Os::setDragDropEnabled)
            .func("startDrag", &Os::startDrag)
            .func("getModifiers", &Os::getModifiers)
            .func("getScreenWidth", &Os::getScreenWidth)
            .func("getScreenHeight", &Os::getScreenHeight)
            .func("getScreenWorkArea", &Os::getScreenWorkArea)
            .func("getWindowScreenX", &Os::getWindowScreenX)
            .func("getWindowScreenY", &Os::getWindowScreenY)
            .func("getWindowScale", &Os::getWindowScale)
            .func("getSystemScale", &Os::getSystemScale)
            .func("raiseWindow", &Os::raiseWindow)
            .func("updateWindow", &Os::updateWindow)
            .func("setWindowAlpha", &Os::setWindowAlpha)
            .func("setClipboardText", &Os::setClipboardText)
            // A window system without text on the clipboard may answer null; scripts get "".
            .func("getClipboardText",
                  [](Os& o) -> std::string {
                      const char* text = o.getClipboardText();
                      return text != nullptr ? text : "";
                  })
            .func("openUrl", &Os::openUrl);
        binder.finish();
        Sqrat::RootTable(vm).Bind("Toolkit::OSInterface", cls).SetInstance("os", os);
    }
    runRootWrappers(vm, wrapperScript("os", osMethods()), kOSWrapperFailure);
}

void ToolkitScriptApi::bindParameterFormat(HSQUIRRELVM vm) {
    using Format = PluginUtility::ParameterFormat;
    Sqrat::Class<Format, Sqrat::NoConstructor<Format>> cls(vm, "ParameterFormat");
    cls.Func("mapValue", &Format::mapValue)
        .Func("unmapValue", &Format::unmapValue)
        .Func("clampMappedValue", &Format::clampMappedValue)
        .Func("toEditString", &Format::toEditString)
        .Func("fromEditString",
              [](const Format& format, const std::string& text) { return format.fromEditString(text); })
        // What a user typed, read as the render host reads it: the normalised value (clamped into
        // the range), or -1 when the text holds no value or cannot tell thousands from decimals.
        .Func("readTypedValue",
              [](const Format& format, const std::string& text) {
                  const auto reading = TypedValueReader::read(format, text);
                  const bool read = reading.outcome == TypedValueReader::Outcome::Read ||
                                    reading.outcome == TypedValueReader::Outcome::OutOfRange;
                  return read ? reading.normalised : Format::kNotUnderstood;
              })
        .Func("toDisplayString", &Format::toDisplayString)
        .Func("displaySuffix", &Format::displaySuffix)
        .Func("decimals", &Format::decimals)
        .Func("setDecimals", &Format::setDecimals);
    Sqrat::RootTable(vm).Bind("ParameterFormat", cls);
}

void ToolkitScriptApi::bindNotifier(HSQUIRRELVM vm, INotifier* notifier) {
    {
        Sqrat::Class<INotifier, Sqrat::NoConstructor<INotifier>> cls(vm, "Toolkit::INotifier");
        WrappedBinder binder(cls, notifierMethods());
        binder.func("postNotification", &INotifier::postNotification);
        binder.finish();
        Sqrat::RootTable(vm).Bind("Toolkit::INotifier", cls).SetInstance("notifier", notifier);
    }
    runRootWrappers(vm, wrapperScript("notifier", notifierMethods()), kNotifierWrapperFailure);
}

void ToolkitScriptApi::bindSpeakerTable(HSQUIRRELVM vm) {
    const SQInteger top = sq_gettop(vm);
    sq_pushroottable(vm);
    sq_pushstring(vm, "Speaker", -1);
    sq_newclass(vm, SQFalse);
    for (int bit = 0; bit < kNumSpeakers; ++bit) {
        const SpeakerLayoutMask speaker = SpeakerLayoutMask{1} << bit;
        sq_pushstring(vm, getSpeakerShortName(speaker), -1);
        ScriptInt64::pushScriptInt64(vm, static_cast<std::int64_t>(speaker));
        sq_newslot(vm, -3, SQTrue);
    }
    sq_pushstring(vm, "count", -1);
    sq_pushinteger(vm, kNumSpeakers);
    sq_newslot(vm, -3, SQTrue);
    sq_newslot(vm, -3, SQFalse);
    sq_settop(vm, top);
}

void ToolkitScriptApi::bindAudioPluginBase(HSQUIRRELVM vm, AudioPluginBase* plugin) {
    {
        using Plugin = AudioPluginBase;
        Sqrat::Class<Plugin, Sqrat::NoConstructor<Plugin>> cls(vm, "AudioPluginBase");
        WrappedBinder binder(cls, pluginMethods());
        binder.func("getProductText", [](Plugin& p) { return p.getProductText(); })
            .func("getManufacturerText", [](Plugin& p) { return p.getManufacturerText(); })
            .func("getVersionText", [](Plugin& p) { return p.getVersionText(); })
            .func("getSampleRate", [](Plugin& p) { return p.getSampleRate(); })
            .func("getParameterCount", [](Plugin& p) { return p.getParameterCount(); })
            .func("getParameterId", [](Plugin& p, int index) { return p.getParameterId(index); })
            .func("getParameterIndex", [](Plugin& p, const char* id) { return p.getParameterIndex(id); })
            .func("getParameterIndexFromHostIndex",
                  [](Plugin& p, int hostIndex) { return p.getParameterIndexFromHostIndex(hostIndex); })
            .func("getParameterName", [](Plugin& p, int index) { return p.getParameterName(index); })
            .func("getParameterDefaultValue",
                  [](Plugin& p, int index) { return p.getParameterDefaultValue(index); })
            .func("getParameterValue", [](Plugin& p, int index) { return p.getParameterValue(index); })
            .func("setParameterValue",
                  [](Plugin& p, int index, float value) { p.setParameterValue(index, value); })
            .func("getParameterMappedValue",
                  [](Plugin& p, int index) { return p.getParameterMappedValue(index); })
            .func("setParameterMappedValue",
                  [](Plugin& p, int index, float value) { p.setParameterMappedValue(index, value); })
            .func("setParameterEditing",
                  [](Plugin& p, int index, bool editing) { p.setParameterEditing(index, editing); })
            .func("isParameterEditing", [](Plugin& p, int index) { return p.isParameterEditing(index); })
            .func("isParameterAutomatable",
                  [](Plugin& p, int index) { return p.isParameterAutomatable(index); })
            .func("getParameterFormat", [](Plugin& p, int index) { return p.getParameterFormat(index); })
            .func("getHostName", [](Plugin& p) { return p.getHostName(); })
            .func("getPluginFormat", [](Plugin& p) { return p.getPluginFormat(); });
        binder.finish();
        Sqrat::RootTable(vm).Bind("AudioPluginBase", cls).SetInstance("dsp", plugin);
    }
    runRootWrappers(vm, wrapperScript("dsp", pluginMethods()), kPluginWrapperFailure);
}

void ToolkitScriptApi::bindPresets(HSQUIRRELVM vm) {
    using toolkit_script_api::released;
    using Store = SquirrelPresets;
    using Text = std::optional<std::string>;
    Sqrat::Class<Store> cls(vm, "Presets");
    cls.Overload("init", [](Store& s, const std::string& folder) { released(s).init(folder); })
        .Overload("init", [](Store& s, const std::string& folder,
                             const std::string& base) { released(s).init(folder, Text(base)); })
        .Overload("init",
                  [](Store& s, const std::string& folder, const std::string& base,
                     const std::string& extension) { released(s).init(folder, Text(base), Text(extension)); })
        .Func("systemPresetsPath", [](const Store& s) { return s.presetFolderPath(false, true); })
        .Func("userPresetsPath", [](const Store& s) { return s.presetFolderPath(false, false); })
        .Func("systemPresets", [](Store& s) { return released(s).listPresets(true); })
        .Func("userPresets", [](Store& s) { return released(s).listPresets(false); })
        .Func("createFolder",
              [](Store& s, const std::string& name) { return released(s).createPresetFolder(name); });
    cls.SquirrelFunc("savePreset", &toolkit_script_api::savePresetNative, 3);
    cls.Func("deletePreset", [](Store& s, const std::string& name) { return released(s).deletePreset(name); })
        .Func("rename", [](Store& s, const std::string& oldName, const std::string& newName) {
            return released(s).renamePreset(oldName, newName);
        });
    cls.SquirrelFunc("loadSystemPreset", &toolkit_script_api::loadPresetNative<true>, 2);
    cls.SquirrelFunc("loadUserPreset", &toolkit_script_api::loadPresetNative<false>, 2);
    cls.Func("getSystemPresetPath",
             [](Store& s, const std::string& name) { return released(s).presetFilePath(name, true); })
        .Func("getUserPresetPath",
              [](Store& s, const std::string& name) { return released(s).presetFilePath(name, false); })
        .Prop("maxFolderDepth", &Store::maxFolderDepth, &Store::setMaxFolderDepth);
    Sqrat::RootTable(vm).Bind("Presets", cls);
}

void ToolkitScriptApi::bindOSRect(HSQUIRRELVM vm) {
    using Rect = OSInterface::Rect;
    Sqrat::Class<Rect> cls(vm, "OSRect");
    cls.Var("left", &Rect::left)
        .Var("top", &Rect::top)
        .Var("right", &Rect::right)
        .Var("bottom", &Rect::bottom);
    Sqrat::RootTable(vm).Bind("OSRect", cls);
}

} // namespace Toolkit

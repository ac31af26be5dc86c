/*
 * Binds the editor's ImpulseViewModel and the plug-in's EQParameterWrapper into a Squirrel VM,
 * each as a class without a constructor and a single root instance, "impulse_vm" and
 * "eq_parameter_wrapper". Plain methods go through a WrappedBinder checked against the method
 * tables below. The two record calls are raw natives that turn Squirrel tables into JSON, and JSON
 * back into tables, through the position view model. After each class is bound, a root wrapper
 * script generated from the same table runs for its object. Equaliser calls design a biquad at the
 * host's rate into the wrapper's curve, which scripts then read one point at a time.
 */
#include "reverb/ImpulseViewModelScriptApi.h"

#include "common/utils/StringConversion.h"
#include "platform/MacUtilities.h"
#include "reverb/EQParameterWrapper.h"
#include "reverb/EqualizerCurve.h"
#include "reverb/ImpulseExport.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/Plugin.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/PositionViewModel.h"
#include "reverb/QPackData.h"
#include "reverb/StateSchema.h"
#include "script/sqrat/ArgumentError.h"
#include "script/sqrat/Class.h"
#include "script/sqrat/ClassType.h"
#include "script/sqrat/ErrorGuard.h"
#include "script/sqrat/InstanceHolder.h"
#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootTable.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/scripthost/ScriptJson.h"
#include "toolkit_multiwindow/scripthost/ToolkitScriptApi.h"
#include "toolkit_multiwindow/scripthost/WrappedBinder.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvo::tarrow {

namespace impulse_view_model_script_api {
namespace {

using view_model::ImpulseViewModel;
using view_model::PositionViewModel;
using WrappedMethod = Toolkit::ToolkitScriptApi::WrappedMethod;

constexpr char kImpulseWrapperFailure[] =
    "Method to root function script execution for class ImpulseViewModel failed!";
constexpr char kEqWrapperFailure[] =
    "Method to root function script execution for class EQParameterWrapper failed!";
constexpr char kPositionOutOfRange[] = "Position index out of range";
constexpr char kChannelNotInConfiguration[] = "Channel not part of configuration!";
constexpr char kCurveIndexOutOfRange[] = "Equalizer curve index out of range";
constexpr char kPointCountOutOfRange[] = "Equalizer curve point count out of range";
constexpr char kExportPanelTitle[] = "Choose Folder to export Impulses";

// The binder and the generated root wrappers both use this table, so each name and argument count
// must match a .func or .squirrelFunc below. Counts leave out the instance: getPositionDTO is 1
// here but 2 in its squirrelFunc, which counts `this`.
const std::vector<WrappedMethod>& impulseMethods() {
    static const std::vector<WrappedMethod> methods = {
        {"addPosition", 0},
        {"removePosition", 1},
        {"getNumberOfAvailablePositions", 0},
        {"getCurrentPositionIndex", 0},
        {"setCurrentPositionIndex", 1},
        {"getPositionDTO", 1},
        {"setPositionDTO", 2},
        {"getMicrophoneNames", 0},
        {"getOutputSpeakerNames", 0},
        {"getInputSpeakerNames", 0},
        {"exportImpulses", 2},
    };
    return methods;
}

const std::vector<WrappedMethod>& eqMethods() {
    // The seven script arguments of prepareEqualizerCurve are type, frequency, gain, q, low, high
    // and count, as in its lambda.
    static const std::vector<WrappedMethod> methods = {{"prepareEqualizerCurve", 7},
                                                       {"getEqualizerCurve", 1}};
    return methods;
}

// In this order, as plain root integers a script may overwrite.
struct TypeConstant {
    const char* name;
    int value;
};
constexpr TypeConstant kTypeConstants[] = {
    {"kTypeBandPass", EqualizerCurve::kTypeBandPass},   {"kTypeHighCut", EqualizerCurve::kTypeHighCut},
    {"kTypeHighShelf", EqualizerCurve::kTypeHighShelf}, {"kTypeLowCut", EqualizerCurve::kTypeLowCut},
    {"kTypeLowShelf", EqualizerCurve::kTypeLowShelf},   {"kTypeNotch", EqualizerCurve::kTypeNotch},
    {"kTypePeak", EqualizerCurve::kTypePeak},
};

// The positions the script can address are the view models it counts.
void checkPositionIndex(const ImpulseViewModel& model, std::int32_t index) {
    // The bound is the number of view models, not the number of children in the tree, so a tree
    // entry without a view model yet is out of range.
    if (index < 0 || static_cast<std::size_t>(index) >= model.getNumPositions())
        throw std::out_of_range(kPositionOutOfRange);
}

PositionViewModel& positionAt(const ImpulseViewModel& model, std::int32_t index) {
    checkPositionIndex(model, index);
    PositionViewModel* position = model.getPositionViewModel(index);
    // The first check does not catch an index whose view model is missing or whose tree is
    // invalid. This one does, and throws the same out_of_range.
    if (position == nullptr || !position->getTree().isValid())
        throw std::out_of_range(kPositionOutOfRange);
    return *position;
}

// The `n`-th set bit (from 0, ascending) among the speaker bits of a mask.
std::uint64_t nthSpeaker(std::uint64_t mask, std::int32_t n) {
    if (n < 0)
        throw std::runtime_error(kChannelNotInConfiguration);
    // Bits outside the speaker model are dropped before counting, so they never shift which
    // speaker is the n-th.
    mask &= Toolkit::kAllSpeakers;
    for (std::int32_t seen = 0; mask != 0; ++seen) {
        // In two's complement, ~mask + 1 equals -mask, so the AND keeps only the lowest set bit.
        // Example: mask 0b10110, n = 1. At seen 0, lowest is 0b10 and the mask becomes 0b10100. At
        // seen 1, lowest is 0b100, which is returned.
        const std::uint64_t lowest = mask & (~mask + 1);
        if (seen == n)
            return lowest;
        mask &= mask - 1;
    }
    // Reached when n is at least the number of speaker bits, e.g. channel 2 of a two-speaker input
    // mask.
    throw std::runtime_error(kChannelNotInConfiguration);
}

// The short names of the mask's speakers; a bit outside the speaker model has no name, so the
// search for the last one fails.
std::vector<std::string> speakerNames(std::uint64_t mask) {
    std::vector<std::string> names;
    const int count = std::popcount(mask);
    for (int i = 0; i < count; ++i)
        names.emplace_back(Toolkit::getSpeakerShortName(nthSpeaker(mask, i)));
    return names;
}

std::vector<std::string> microphoneNames(const ImpulseViewModel& model) {
    // The data pack's list wins. Without a pack, the built-in model::kMicrophoneNames list is used
    // instead.
    if (model.getDataPack() != nullptr)
        return model.getDataPack()->getMicrophoneNames();
    return {std::begin(model::kMicrophoneNames), std::end(model::kMicrophoneNames)};
}

// The user picks the folder first; the folder is remembered even when the panel was cancelled.
void exportImpulses(ImpulseViewModel& model, std::int32_t positionIndex, std::int32_t channel) {
    const std::wstring chosen = Toolkit::chooseFolderDialog(utils::toWideString(kExportPanelTitle),
                                                            utils::toWideString(model.getExportFolder()));
    const std::string folder = utils::toNarrowString(chosen);
    model.setExportFolder(folder);

    // Both lookups throw for a bad position index, or for a channel that is not among the input
    // speakers. The error reaches the script after the folder is already stored.
    const ValueTree position = model::getPosition(model.getTree(), positionIndex);
    const ValueTree strip = model::getChannel(position, nthSpeaker(model.getInputMask(), channel));
    const auto recordedPosition = model::getPositionIndex(strip);
    const auto angle = model::getAngle(strip);
    const auto& pack = model.getDataPack();
    // With no recorded position, no angle or no data pack, nothing is written and no error is
    // raised. The chosen folder stays remembered.
    if (!recordedPosition || !angle || pack == nullptr)
        return;
    const auto entries = pack->getImpulseAvailability(*recordedPosition, *angle);
    CutOffOverrides overrides;
    // One cut-off override per microphone index, from 0 to kNumMicrophones - 1, read from the same
    // channel strip.
    for (std::uint32_t microphone = 0; microphone < model::kNumMicrophones; ++microphone)
        overrides[microphone] = model::getCutOffOverride(strip, microphone);
    writeImpulseExport(folder, entries, overrides, *pack);
}

// The model behind a raw native's `this`.
ImpulseViewModel& selfOf(HSQUIRRELVM v) {
    // Argument 1 is the call's `this`. The class tag keeps anything other than an ImpulseViewModel
    // instance from being cast.
    void* object = Sqrat::InstanceHolder::objectAs(v, 1, Sqrat::ClassType<ImpulseViewModel>::tag());
    if (object == nullptr)
        throw Sqrat::Exception(Sqrat::ArgumentError::kNotStatic);
    return *static_cast<ImpulseViewModel*>(object);
}

// Raw natives where a record crosses as a table. Records are made for Left and Right whatever the
// bus, as everywhere else in the plug-in: a mono bus is processed as stereo.
SQInteger getPositionDTONative(HSQUIRRELVM v) {
    // Any throw inside, such as positionAt's out_of_range, goes through ErrorGuard instead of
    // leaving the native. The 1 returned tells Squirrel one value was pushed.
    return Sqrat::ErrorGuard::run(v, [v]() -> SQInteger {
        ImpulseViewModel& model = selfOf(v);
        const PositionViewModel& position = positionAt(model, Sqrat::Var<std::int32_t>(v, 2).get());
        Toolkit::ScriptJson::pushJsonToScript(v, position.toJson(model::kStereoInput, model.getOutputMask()));
        return 1;
    });
}

SQInteger setPositionDTONative(HSQUIRRELVM v) {
    return Sqrat::ErrorGuard::run(v, [v]() -> SQInteger {
        ImpulseViewModel& model = selfOf(v);
        PositionViewModel& position = positionAt(model, Sqrat::Var<std::int32_t>(v, 2).get());
        // The table is converted in full before fromJson starts. A failure part-way through
        // fromJson keeps what it had written. Returning 0 pushes nothing.
        const nlohmann::json record = Toolkit::ScriptJson::squirrelToJson(v, 3);
        position.fromJson(record, model::kStereoInput, model.getOutputMask());
        return 0;
    });
}

// The rate the audio designs its bands at, once the host has told the plug-in one.
double curveSampleRate(Plugin& plugin) {
    const double rate = static_cast<double>(plugin.getSampleRate());
    // A rate of zero, a negative rate or a non-finite rate (e.g. before the host has set one)
    // falls back to kDefaultSampleRate.
    return std::isfinite(rate) && rate > 0.0 ? rate : EqualizerCurve::kDefaultSampleRate;
}

void bindImpulseViewModel(HSQUIRRELVM vm, ImpulseViewModel& impulseViewModel) {
    {
        using Model = ImpulseViewModel;
        Sqrat::Class<Model, Sqrat::NoConstructor<Model>> cls(vm, "ImpulseViewModel");
        Toolkit::WrappedBinder binder(cls, impulseMethods());
        // Appends to the tree directly. The view model gets its new entry through its own tree
        // listener, and the script gets no result.
        binder.func("addPosition", [](Model& model) { model::appendPosition(model.getTree()); })
            .func("removePosition",
                  [](Model& model, std::int32_t index) {
                      // The index is checked before the count, so an out-of-range index throws
                      // even when only one position is left. A valid index with one position is
                      // dropped without an error.
                      checkPositionIndex(model, index);
                      // The last position stays; removePositionAt refuses it as well.
                      if (model.getNumPositions() > 1)
                          model::removePositionAt(model.getTree(), index);
                  })
            .func("getNumberOfAvailablePositions",
                  [](const Model& model) { return static_cast<std::int32_t>(model.getNumPositions()); })
            .func("getCurrentPositionIndex",
                  [](const Model& model) { return model::readCurrentPositionIndex(model.getTree()); })
            // Refuses (and logs) an index that names no position; -1 clears the choice.
            .func("setCurrentPositionIndex",
                  [](Model& model, std::int32_t index) { model.setCurrentPositionIndex(index); })
            .squirrelFunc("getPositionDTO", &getPositionDTONative, 2)
            .squirrelFunc("setPositionDTO", &setPositionDTONative, 3)
            .func("getMicrophoneNames", [](const Model& model) { return microphoneNames(model); })
            .func("getOutputSpeakerNames",
                  [](const Model& model) { return speakerNames(model.getOutputMask()); })
            .func("getInputSpeakerNames",
                  [](const Model& model) { return speakerNames(model.getInputMask()); })
            .func("exportImpulses", &exportImpulses);
        binder.finish();
        // The instance is bound under "impulse_vm" before the wrapper script generated for that
        // name runs below.
        Sqrat::RootTable(vm).Bind("ImpulseViewModel", cls).SetInstance("impulse_vm", &impulseViewModel);
    }
    // Throws with kImpulseWrapperFailure when the generated wrappers fail. The equaliser is then
    // never bound.
    Toolkit::ToolkitScriptApi::runRootWrappers(
        vm, Toolkit::ToolkitScriptApi::wrapperScript("impulse_vm", impulseMethods()), kImpulseWrapperFailure);
}

void bindEqualizer(HSQUIRRELVM vm, Plugin& plugin) {
    {
        // The lambda captures the plug-in pointer so that each call reads the current sample rate.
        // The plug-in outlives the engine.
        Plugin* owner = &plugin;
        Sqrat::Class<EQParameterWrapper, Sqrat::NoConstructor<EQParameterWrapper>> cls(vm,
                                                                                       "EQParameterWrapper");
        Toolkit::WrappedBinder binder(cls, eqMethods());
        binder
            .func("prepareEqualizerCurve",
                  [owner](EQParameterWrapper& wrapper, std::int32_t type, double frequency, double gain,
                          double q, double low, double high, std::int32_t count) {
                      // A refused count leaves the last curve as it was.
                      if (count < 0 || count > EqualizerCurve::kMaxPoints)
                          throw std::out_of_range(kPointCountOutOfRange);
                      // The count is checked before this line, so a refused count designs nothing
                      // and leaves the previous curve unchanged.
                      const double rate = curveSampleRate(*owner);
                      // The curve is written straight into the wrapper's own vector, which
                      // getEqualizerCurve reads back point by point.
                      EqualizerCurve::evaluate(EqualizerCurve::designEqBiquad(type, frequency, rate, gain, q),
                                               rate, low, high, count, wrapper.getCurve());
                  })
            .func("getEqualizerCurve", [](const EQParameterWrapper& wrapper, std::int32_t index) {
                const std::vector<float>& curve = wrapper.getCurve();
                // The bound is the size of the last curve evaluated. Example: after a count of 64,
                // indices 0 to 63 are valid.
                if (index < 0 || static_cast<std::size_t>(index) >= curve.size())
                    throw std::out_of_range(kCurveIndexOutOfRange);
                return curve[static_cast<std::size_t>(index)];
            });
        binder.finish();
        Sqrat::RootTable(vm)
            .Bind("EQParameterWrapper", cls)
            .SetInstance("eq_parameter_wrapper", &plugin.getEqParameterWrapper());
    }
    Toolkit::ToolkitScriptApi::runRootWrappers(
        vm, Toolkit::ToolkitScriptApi::wrapperScript("eq_parameter_wrapper", eqMethods()), kEqWrapperFailure);
    // The constants are set last, after the wrappers have run. They are plain root integers.
    Sqrat::RootTable root(vm);
    for (const TypeConstant& constant : kTypeConstants)
        root.SetValue(constant.name, constant.value);
}

} // namespace
} // namespace impulse_view_model_script_api

void registerImpulseViewModelApi(Plugin& plugin, HSQUIRRELVM vm) {
    // The impulse bindings come first. If their wrappers throw, the equaliser and the type
    // constants are never registered in this VM.
    impulse_view_model_script_api::bindImpulseViewModel(vm, plugin.getImpulseViewModel());
    impulse_view_model_script_api::bindEqualizer(vm, plugin);
}

} // namespace halvo::tarrow

/*
 * Exposes the plug-in's inter-plugin view model to a Squirrel engine. It binds a class with no
 * constructor whose four setters forward to the model, and publishes the plug-in's model as a
 * root-table instance. It then runs a wrapper script built from that instance name and the same
 * method list. Because the binder and the wrapper script both read one shared list, adding a
 * setter means adding it to the list and to the binder chain.
 */
#include "reverb/InterPluginScriptApi.h"

#include "reverb/InterPluginViewModel.h"
#include "reverb/Plugin.h"
#include "script/sqrat/Class.h"
#include "script/sqrat/NoConstructor.h"
#include "script/sqrat/RootTable.h"
#include "toolkit_multiwindow/scripthost/ToolkitScriptApi.h"
#include "toolkit_multiwindow/scripthost/WrappedBinder.h"

#include <vector>

namespace halvo::tarrow {

namespace inter_plugin_script_api {
namespace {

using WrappedMethod = Toolkit::ToolkitScriptApi::WrappedMethod;

constexpr char kWrapperFailure[] =
    "Method to root function script execution for class InterPluginViewModel failed!";

// Built once, on the first call, and returned by reference, so the binder and the wrapper script
// get the same names in the same order.
const std::vector<WrappedMethod>& interPluginMethods() {
    static const std::vector<WrappedMethod> methods = {
        {"setDryWetEditing", 1},
        {"setDryWetValue", 1},
        {"setReverbTailTimeEditing", 1},
        {"setReverbTailTimeValue", 1},
    };
    return methods;
}

} // namespace
} // namespace inter_plugin_script_api

void registerInterPluginApi(Plugin& plugin, HSQUIRRELVM vm) {
    {
        using Model = view_model::InterPluginViewModel;
        Sqrat::Class<Model, Sqrat::NoConstructor<Model>> cls(vm, "InterPluginViewModel");
        // Editing flags take any value by its truth; values are normalised floats.
        Toolkit::WrappedBinder binder(cls, inter_plugin_script_api::interPluginMethods());
        // The lambdas take typed arguments, bool and float, so the script's values are converted
        // before the model's setters see them.
        binder.func("setDryWetEditing", [](Model& model, bool editing) { model.setDryWetEditing(editing); })
            .func("setDryWetValue", [](Model& model, float value) { model.setDryWetValue(value); })
            .func("setReverbTailTimeEditing",
                  [](Model& model, bool editing) { model.setReverbTailTimeEditing(editing); })
            .func("setReverbTailTimeValue",
                  [](Model& model, float value) { model.setReverbTailTimeValue(value); });
        binder.finish();
        // Made in the plug-in's init; before it the object is null and every call a script error.
        Sqrat::RootTable(vm)
            .Bind("InterPluginViewModel", cls)
            .SetInstance("interplugin_vm", plugin.getInterPluginViewModel());
    }
    // Runs only after the class is bound and the instance is set, because the script is generated
    // from that instance name and method list; on failure it reports kWrapperFailure.
    Toolkit::ToolkitScriptApi::runRootWrappers(
        vm,
        Toolkit::ToolkitScriptApi::wrapperScript("interplugin_vm",
                                                 inter_plugin_script_api::interPluginMethods()),
        inter_plugin_script_api::kWrapperFailure);
}

} // namespace halvo::tarrow

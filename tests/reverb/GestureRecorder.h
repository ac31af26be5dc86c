#pragma once
// Records what a host adapter hears of one parameter's edit gestures: "begin" and "end" in order.

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include <string>
#include <vector>

namespace halvo::test {

class GestureRecorder : public Toolkit::PluginObserver {
  public:
    GestureRecorder(::AudioPluginBase& plugin, int parameter) : plugin(plugin), parameter(parameter) {
        plugin.addObserver(this, Toolkit::ParameterEditChanged);
    }
    ~GestureRecorder() override { plugin.removeObserver(this, -1); }
    GestureRecorder(const GestureRecorder&) = delete;
    GestureRecorder& operator=(const GestureRecorder&) = delete;

    bool notify(int what, void* data) override {
        if (what == Toolkit::ParameterEditChanged && *static_cast<int*>(data) == parameter)
            seen.push_back(plugin.isParameterEditing(parameter) ? "begin" : "end");
        return false;
    }

    ::AudioPluginBase& plugin;
    int parameter;
    std::vector<std::string> seen;
};

} // namespace halvo::test

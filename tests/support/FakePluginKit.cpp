// The kit's side of the link seam. By default an adapter under test gets the FakePlugin that
// FakePluginKit was configured with; weak, so that an executable linking the product's own
// definitions gets those instead and never two. A bundle that compiles this file itself with
// HALVO_FAKE_PLUGIN_KIT_MIDI_SIDE_CHAIN always builds the kit's MIDI and side-chain plug-in, as a
// host that only loads the bundle cannot configure it.

#include "support/FakePlugin.h"
#include "support/FakePluginGui.h"
#include "toolkit_multiwindow/PluginFactories.h"

#if defined(HALVO_FAKE_PLUGIN_KIT_MIDI_SIDE_CHAIN)

AudioPluginBase* createPluginInstance() {
    return halvo::test::FakePluginKit::create(halvo::test::FakePluginKit::withMidiAndSideChain());
}

Toolkit::PluginGuiInterface* createPluginGui() {
    return halvo::test::FakePluginGui::makeOwnedEditor();
}

#else

__attribute__((weak)) AudioPluginBase* createPluginInstance() {
    return halvo::test::FakePluginKit::create();
}

__attribute__((weak)) Toolkit::PluginGuiInterface* createPluginGui() {
    return halvo::test::FakePluginGui::makeOwnedEditor();
}

#endif

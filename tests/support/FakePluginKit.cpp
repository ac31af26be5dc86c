// The kit's side of the link seam: an adapter under test gets the FakePlugin that FakePluginKit
// was configured with. Weak, so that an executable linking the product's own definitions gets
// those instead and never two.

#include "support/FakePlugin.h"
#include "toolkit_multiwindow/PluginFactories.h"

__attribute__((weak)) AudioPluginBase* createPluginInstance() {
    return halvo::test::FakePluginKit::create();
}

__attribute__((weak)) Toolkit::PluginGuiInterface* createPluginGui() {
    return nullptr; // no editor object exists yet
}

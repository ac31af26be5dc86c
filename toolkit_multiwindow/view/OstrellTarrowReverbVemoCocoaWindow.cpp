#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaWindow.h"

#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"

#include "platform/appkit/NSNotificationCenter.h"

using namespace platform;

OstrellTarrowReverbVemoCocoaWindow::OstrellTarrowReverbVemoCocoaWindow(NSRect contentRect,
                                                                       std::uint64_t styleMask, int backing,
                                                                       bool defer, ToolkitViewCocoa* owner,
                                                                       int windowId)
    : NSPanel(contentRect, styleMask, backing, defer), view(owner), id(windowId) {
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, kNSWindowWillCloseNotification, this,
                       [this](const NSNotification&) { windowWillClose(); });
    center.addObserver(this, kNSApplicationDidBecomeActiveNotification, nullptr,
                       [this](const NSNotification&) { applicationDidBecomeActive(); });
    center.addObserver(this, kNSApplicationWillResignActiveNotification, nullptr,
                       [this](const NSNotification&) { applicationWillResignActive(); });
}

OstrellTarrowReverbVemoCocoaWindow::~OstrellTarrowReverbVemoCocoaWindow() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void OstrellTarrowReverbVemoCocoaWindow::windowWillClose() {
    if (view != nullptr && view->gui != nullptr)
        view->gui->closeWindow(id);
}

void OstrellTarrowReverbVemoCocoaWindow::applicationDidBecomeActive() {
    setLevel(kActiveLevel);
}

void OstrellTarrowReverbVemoCocoaWindow::applicationWillResignActive() {
    setLevel(kNSNormalWindowLevel);
}

#pragma once
// The window-layer tests' set-up: the headless 2x screen (1680 x 1050 points) and manual clock,
// a host window of the given size in points wrapped as a foreign parent, and a FakePluginGui
// with window 0 of 800 x 600 pixels. open() constructs the tool view and attaches it.

#include "platform/appkit/HeadlessFixture.h"
#include "support/FakePluginGui.h"

#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaView.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"

#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSWindow.h"

#include <memory>

namespace halvo::test {

class ViewFixture : public HeadlessFixture {
  protected:
    explicit ViewFixture(platform::NSSize hostSize = {800, 600}) {
        host = platform::NSWindow::windowWithNativeParent(headless->createHostWindow(hostSize));
        gui.windows[0].width = 800;
        gui.windows[0].height = 600;
    }
    ~ViewFixture() override {
        view.reset();
        host.reset();
        platform::NSApplication::sharedApplication().activate();
    }

    void open() {
        view = std::make_unique<ToolkitViewCocoa>(&gui, nullptr);
        view->attach(host->contentView());
    }
    OstrellTarrowReverbVemoCocoaView* cocoaView(int id) const { return view->viewFor(id); }
    platform::NSWindow* panel(int id) const { return view->viewFor(id)->window(); }

    // A point of a view (flipped, points) in its window's base coordinates.
    platform::NSPoint inWindow(int id, platform::NSPoint local) const {
        return cocoaView(id)->convertPointToView(local, nullptr);
    }
    void click(int id, platform::NSPoint local, std::uint64_t flags = 0) {
        headless->injectMouse(panel(id), platform::NSEventType::LeftMouseDown, inWindow(id, local), flags);
        headless->injectMouse(panel(id), platform::NSEventType::LeftMouseUp, inWindow(id, local), flags);
    }

    FakePluginGui gui;
    platform::Ref<platform::NSWindow> host;
    std::unique_ptr<ToolkitViewCocoa> view;
};

} // namespace halvo::test

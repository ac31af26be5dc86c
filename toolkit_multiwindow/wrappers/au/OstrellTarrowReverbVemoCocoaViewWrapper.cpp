#include "toolkit_multiwindow/wrappers/au/OstrellTarrowReverbVemoCocoaViewWrapper.h"

#include "platform/appkit/NSNotificationCenter.h"
#include "platform/appkit/NSWindow.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"
#include "toolkit_multiwindow/wrappers/au/AUWrapper.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

void logViewWrapperFailure(const char* operation, const char* what) noexcept {
    try {
        spdlog::error("AU view {} failed: {}", operation, what);
    } catch (...) {
        // Nowhere left to tell it.
    }
}

// Runs fn; an exception is logged and answered with false. Cocoa callbacks must not throw.
template <typename Fn> bool viewWrapperGuarded(const char* operation, Fn&& fn) noexcept {
    try {
        fn();
        return true;
    } catch (const std::exception& error) {
        logViewWrapperFailure(operation, error.what());
    } catch (...) {
        logViewWrapperFailure(operation, "unknown exception");
    }
    return false;
}

} // namespace

std::vector<OstrellTarrowReverbVemoCocoaViewWrapper*>&
OstrellTarrowReverbVemoCocoaViewWrapper::liveViewWrappers() {
    // Never destroyed: an adapter released late in process exit still finds its list.
    static auto* live = new std::vector<OstrellTarrowReverbVemoCocoaViewWrapper*>;
    return *live;
}

OstrellTarrowReverbVemoCocoaViewWrapper::OstrellTarrowReverbVemoCocoaViewWrapper(
    platform::NSRect frame, halvo::au::AUWrapper* adapter)
    : platform::NSView(frame), wrapper(adapter) {}

platform::Ref<OstrellTarrowReverbVemoCocoaViewWrapper>
OstrellTarrowReverbVemoCocoaViewWrapper::initWithWrapper(halvo::au::AUWrapper* adapter) {
    if (adapter == nullptr)
        return {};
    std::unique_ptr<ToolkitViewCocoa> made;
    const bool editorMade = viewWrapperGuarded("editor creation", [&] {
        Toolkit::PluginGuiInterface* gui = createPluginGui();
        try {
            made = std::make_unique<ToolkitViewCocoa>(gui, adapter->plugin());
        } catch (...) {
            // The tool view never took the editor over: end it here.
            if (gui != nullptr)
                gui->destroy();
            throw;
        }
    });
    if (!editorMade)
        return {};

    // Points, as the host lays views out.
    const platform::NSRect frame = platform::NSMakeRect(0, 0, made->getWidth(), made->getHeight());
    platform::Ref<OstrellTarrowReverbVemoCocoaViewWrapper> self;
    const bool wrapperMade = viewWrapperGuarded("initWithWrapper", [&] {
        // Room in the list first, so that nothing can fail once the wrapper exists.
        liveViewWrappers().reserve(liveViewWrappers().size() + 1);
        self = platform::Ref<OstrellTarrowReverbVemoCocoaViewWrapper>::adopt(
            new OstrellTarrowReverbVemoCocoaViewWrapper(frame, adapter));
    });
    // The superclass answered nil: the tool view (and with it the editor) goes.
    if (!wrapperMade || !self)
        return {};
    self->toolkitView = made.release();
    self->toolkitView->ownerRef = &self->toolkitView;
    self->setHidden(false);
    self->setPostsFrameChangedNotifications(true);
    liveViewWrappers().push_back(self.get());
    return self;
}

OstrellTarrowReverbVemoCocoaViewWrapper::~OstrellTarrowReverbVemoCocoaViewWrapper() {
    std::erase(liveViewWrappers(), this);
    stopObserving();
    if (toolkitView != nullptr) {
        toolkitViewCocoa()->setWindowEnabled(0, false);
        deleteToolkitView();
    }
}

ToolkitViewCocoa* OstrellTarrowReverbVemoCocoaViewWrapper::toolkitViewCocoa() const noexcept {
    // The only kind of tool view this wrapper ever makes.
    return static_cast<ToolkitViewCocoa*>(toolkitView);
}

void OstrellTarrowReverbVemoCocoaViewWrapper::stopObserving() noexcept {
    platform::NSNotificationCenter::defaultCenter().removeObserver(this);
}

void OstrellTarrowReverbVemoCocoaViewWrapper::deleteToolkitView() noexcept {
    // Detaches and ends the editor; its destructor clears toolkitView through ownerRef.
    delete toolkitView;
    toolkitView = nullptr;
    // Window 0's view went with the detach: never read it again.
    view = nullptr;
}

void OstrellTarrowReverbVemoCocoaViewWrapper::viewDidMoveToWindow() {
    platform::NSView::viewDidMoveToWindow();
    if (toolkitView != nullptr) {
        stopObserving();
        toolkitView->detach();
        view = nullptr;
    }
    platform::NSWindow* host = window();
    if (host == nullptr || toolkitView == nullptr)
        return;
    viewWrapperGuarded("viewDidMoveToWindow", [&] {
        view = static_cast<platform::NSView*>(toolkitView->attach(this));
        if (view == nullptr)
            return;
        toolkitViewCocoa()->setWindowEnabled(0, true);
        auto& center = platform::NSNotificationCenter::defaultCenter();
        center.addObserver(
            this, platform::kNSViewFrameDidChangeNotification, view,
            [this](const platform::NSNotification& notification) { viewResized(&notification); });
        center.addObserver(
            this, platform::kNSWindowDidChangeBackingPropertiesNotification, host,
            [this](const platform::NSNotification& notification) { windowBackingChanged(&notification); });
        viewResized(nullptr);
        windowBackingChanged(nullptr);
    });
}

void OstrellTarrowReverbVemoCocoaViewWrapper::viewResized(const platform::NSNotification*) {
    setFrameSize(view != nullptr ? view->frame().size : platform::NSSize{});
}

void OstrellTarrowReverbVemoCocoaViewWrapper::windowBackingChanged(const platform::NSNotification*) {
    platform::NSWindow* host = window();
    if (toolkitView != nullptr && host != nullptr)
        toolkitViewCocoa()->backingScaleChanged(host, static_cast<float>(host->backingScaleFactor()));
}

void OstrellTarrowReverbVemoCocoaViewWrapper::wrapperDeleted(halvo::au::AUWrapper* deleted) {
    if (deleted == nullptr || deleted != wrapper)
        return;
    wrapper = nullptr;
    if (toolkitView != nullptr) {
        stopObserving();
        deleteToolkitView();
    }
}

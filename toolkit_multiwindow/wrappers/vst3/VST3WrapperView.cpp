#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperView.h"

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"
#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperEffect.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3KeyTable.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3RunLoopBridge.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/NSWindow.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

namespace halvo::vst3 {

using namespace Steinberg;

namespace vst3_wrapper_view {

VST3WrapperView::GuiFactory guiFactory = nullptr;

void logViewFailure(const char* operation, const char* what) noexcept {
    try {
        spdlog::error("VST3 view {} failed: {}", operation, what);
    } catch (...) {
        // Nowhere left to tell it.
    }
}

// Runs fn; an exception is logged and the fallback answered. No failure reaches the host.
template <typename R, typename Fn> R guardedView(const char* operation, R fallback, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (const std::exception& error) {
        logViewFailure(operation, error.what());
    } catch (...) {
        logViewFailure(operation, "unknown exception");
    }
    return fallback;
}

bool sameType(FIDString type, FIDString name) noexcept {
    return type != nullptr && std::strcmp(type, name) == 0;
}

// How many of the host's units make one point: X pixels under X11, points for Cocoa hosts.
double hostUnitsPerPoint() {
    const double units = platform::Backend::current().nativeUnitsPerPoint();
    return std::isfinite(units) && units > 0 ? units : 1.0;
}

// Both directions round half away from zero, so points -> host -> points is exact at whole
// scales and an odd host pixel at 2x lands on the same point each time.
int32 toHost(double points, double units) noexcept {
    return static_cast<int32>(std::lround(points * units));
}
int32 fromHost(int32 value, double units) noexcept {
    return static_cast<int32>(std::lround(value / units));
}

// The editor measures window 0's size and its points of interest in that window's pixels.
int32 hostToEditorPixels(int32 value, double units, double windowScale) noexcept {
    return static_cast<int32>(std::lround(value * windowScale / units));
}

double editorWindowScale(ToolkitView* view) {
    const double scale = static_cast<ToolkitViewCocoa*>(view)->getWindowScale(0);
    return ToolkitViewCocoa::isUsableScale(scale) ? scale : 1.0;
}

} // namespace vst3_wrapper_view

VST3WrapperView::GuiFactory VST3WrapperView::setGuiFactory(GuiFactory factory) noexcept {
    return std::exchange(vst3_wrapper_view::guiFactory, factory);
}

VST3WrapperView::VST3WrapperView(VST3WrapperEffect* owner) : effect(owner) {
    effect->viewOpened(this);
    effect->addRef();
}

VST3WrapperView::~VST3WrapperView() {
    if (isAttached())
        removed();
    endEditor();
    disconnectRunLoop();
    effect->viewClosed(this);
    effect->release();
}

tresult VST3WrapperView::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr)
        return kInvalidArgument;
    if (reinterpret_cast<const Uid*>(iid)->matches(Vst::IParameterFinder::iid.data())) {
        addRef();
        *obj = static_cast<Vst::IParameterFinder*>(this);
        return kResultOk;
    }
    return CPluginView::queryInterface(iid, obj);
}

Toolkit::PluginGuiInterface* VST3WrapperView::editor() const noexcept {
    return toolkitView != nullptr ? toolkitView->gui : nullptr;
}

bool VST3WrapperView::makeToolkitView() {
    lastSizeValid = false;
    if (toolkitView != nullptr)
        return true;
    AudioPluginBase* plugin = effect->plugin();
    if (plugin == nullptr)
        return false; // terminated: no editor without its plug-in
    const auto factory =
        vst3_wrapper_view::guiFactory != nullptr ? vst3_wrapper_view::guiFactory : &createPluginGui;
    // A factory that throws leaves no view at all; one that answers null gives a view without
    // an editor (sizes 0, no windows).
    Toolkit::PluginGuiInterface* gui = nullptr;
    const bool made = vst3_wrapper_view::guardedView("createPluginGui", false, [&] {
        gui = factory();
        return true;
    });
    if (!made)
        return false;
    ToolkitViewCocoa* view = nullptr;
    try {
        view = new ToolkitViewCocoa(gui, plugin);
    } catch (const std::exception& error) {
        // The editor failed to start: it is ended here, the view stays without one.
        vst3_wrapper_view::logViewFailure("editor create", error.what());
    } catch (...) {
        vst3_wrapper_view::logViewFailure("editor create", "unknown exception");
    }
    if (view == nullptr) {
        if (gui != nullptr)
            vst3_wrapper_view::guardedView("editor destroy", 0, [gui] {
                gui->destroy();
                return 0;
            });
        return false;
    }
    toolkitView = view;
    view->ownerRef = &toolkitView;
    view->callbacks = this;
    // Each size comes from the script, which may make the host close the view again.
    const int width = view->getWidth();
    const int height = toolkitView == view ? view->getHeight() : 0;
    rect = {0, 0, width, height};
    return toolkitView != nullptr;
}

void VST3WrapperView::endEditor() noexcept {
    if (toolkitView == nullptr)
        return;
    vst3_wrapper_view::guardedView("end editor", 0, [this] {
        static_cast<ToolkitViewCocoa*>(toolkitView)->setWindowEnabled(0, false);
        return 0;
    });
    lastSize = {0, 0, rect.getWidth(), rect.getHeight()};
    lastSizeValid = true;
    ToolkitView* doomed = std::exchange(toolkitView, nullptr);
    doomed->ownerRef = nullptr;
    vst3_wrapper_view::guardedView("end editor", 0, [doomed] {
        delete doomed;
        return 0;
    });
}

void VST3WrapperView::connectRunLoop() {
    disconnectRunLoop();
    auto* runLoop = queryInterfaceOf<Linux::IRunLoop>(getFrame());
    if (runLoop == nullptr)
        return;
    runLoopBridge = std::make_unique<Vst3RunLoopBridge>(runLoop);
    runLoop->release(); // the bridge holds its own reference
    runLoopBridge->activate();
}

void VST3WrapperView::disconnectRunLoop() noexcept {
    if (!runLoopBridge)
        return;
    vst3_wrapper_view::guardedView("run loop", 0, [this] {
        runLoopBridge->deactivate();
        return 0;
    });
    runLoopBridge.reset();
}

// --- IPlugView ---

tresult VST3WrapperView::isPlatformTypeSupported(FIDString type) {
    if (vst3_wrapper_view::sameType(type, kPlatformTypeX11EmbedWindowID))
        return kResultTrue;
    if (vst3_wrapper_view::sameType(type, kPlatformTypeNSView) ||
        vst3_wrapper_view::sameType(type, kPlatformTypeHIView))
        return kResultFalse;
    return kNotImplemented;
}

tresult VST3WrapperView::attached(void* parent, FIDString type) {
    if (isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    if (isAttached())
        removed();
    const tresult result = vst3_wrapper_view::guardedView("attached", kResultFalse, [&]() -> tresult {
        // The X window id arrives as the pointer's value.
        auto window = platform::NSWindow::windowWithNativeParent(reinterpret_cast<std::uintptr_t>(parent));
        if (!window || !makeToolkitView())
            return kResultFalse;
        hostWindow = std::move(window);
        connectRunLoop();
        // The editor's script runs in each step and may make the host close the view.
        toolkitView->attach(hostWindow->contentView());
        const int width = toolkitView != nullptr ? toolkitView->getWidth() : 0;
        const int height = toolkitView != nullptr ? toolkitView->getHeight() : 0;
        if (toolkitView == nullptr)
            return kResultFalse;
        requestResize(width, height);
        static_cast<ToolkitViewCocoa*>(toolkitView)->setWindowEnabled(0, true);
        return CPluginView::attached(parent, type);
    });
    if (result != kResultOk) {
        // Half an attachment is none: the host window and its run loop are let go again.
        if (toolkitView != nullptr)
            vst3_wrapper_view::guardedView("detach", 0, [this] {
                toolkitView->detach();
                return 0;
            });
        hostWindow = nullptr;
        disconnectRunLoop();
    }
    return result;
}

tresult VST3WrapperView::removed() {
    endEditor();
    hostWindow = nullptr;
    disconnectRunLoop();
    return CPluginView::removed();
}

tresult VST3WrapperView::onWheel(float distance) {
    return vst3_wrapper_view::guardedView("onWheel", kResultFalse, [&] {
        auto* gui = editor();
        if (gui == nullptr)
            return kResultFalse;
        const bool handled =
            gui->mouseWheel(0, toolkitView->getLastMouseX(), toolkitView->getLastMouseY(), 0.0f, distance);
        return handled ? kResultTrue : kResultFalse;
    });
}

tresult VST3WrapperView::onKeyDown(char16 key, int16 keyCode, int16) {
    return vst3_wrapper_view::guardedView("onKeyDown", kResultFalse, [&] {
        // Without an editor the key is the host's.
        auto* gui = editor();
        if (gui == nullptr)
            return kResultFalse;
        const int code = Vst3KeyTable::toVirtualKey(keyCode);
        bool handled = gui->keyDown(0, code);
        const char character = Vst3KeyTable::textFor(code, key);
        // The key's handler may have made the host close the editor.
        if (character != 0 && editor() == gui) {
            const char text[2] = {character, 0};
            handled = gui->textInput(0, text) || handled;
        }
        return handled ? kResultTrue : kResultFalse;
    });
}

tresult VST3WrapperView::onKeyUp(char16, int16 keyCode, int16) {
    return vst3_wrapper_view::guardedView("onKeyUp", kResultFalse, [&] {
        auto* gui = editor();
        if (gui == nullptr)
            return kResultFalse;
        return gui->keyUp(0, Vst3KeyTable::toVirtualKey(keyCode)) ? kResultTrue : kResultFalse;
    });
}

tresult VST3WrapperView::getSize(ViewRect* size) {
    return vst3_wrapper_view::guardedView("getSize", kResultOk, [&] {
        if (!lastSizeValid)
            makeToolkitView();
        const ViewRect& points = lastSizeValid ? lastSize : rect;
        const double units = vst3_wrapper_view::hostUnitsPerPoint();
        if (size != nullptr)
            *size = {0, 0, vst3_wrapper_view::toHost(points.getWidth(), units),
                     vst3_wrapper_view::toHost(points.getHeight(), units)};
        return kResultOk;
    });
}

tresult VST3WrapperView::onSize(ViewRect* newSize) {
    if (newSize == nullptr)
        return kInvalidArgument;
    if (toolkitView == nullptr || !isAttached())
        return kResultFalse;
    if (inResize)
        return kResultOk; // the host answering our own resize request
    return vst3_wrapper_view::guardedView("onSize", kResultOk, [&] {
        auto* gui = editor();
        if (gui == nullptr)
            return kResultOk;
        // Position in points, size in window 0's pixels, as the editor takes them.
        const double units = vst3_wrapper_view::hostUnitsPerPoint();
        const double scale = vst3_wrapper_view::editorWindowScale(toolkitView);
        const int32 x = vst3_wrapper_view::fromHost(newSize->left, units);
        const int32 y = vst3_wrapper_view::fromHost(newSize->top, units);
        const int32 width = vst3_wrapper_view::hostToEditorPixels(newSize->getWidth(), units, scale);
        const int32 height = vst3_wrapper_view::hostToEditorPixels(newSize->getHeight(), units, scale);
        inResize = true;
        try {
            gui->setWindowGeometry(0, x, y, width, height);
        } catch (...) {
            inResize = false;
            throw;
        }
        inResize = false;
        return kResultOk;
    });
}

tresult VST3WrapperView::canResize() {
    // The editor sizes itself through requestResize.
    return kResultFalse;
}

tresult VST3WrapperView::checkSizeConstraint(ViewRect* size) {
    if (size == nullptr || toolkitView == nullptr)
        return kResultFalse;
    return vst3_wrapper_view::guardedView("checkSizeConstraint", kResultFalse, [&] {
        // The limits go out in the host's units; a size within them stays as the host asked.
        const double units = vst3_wrapper_view::hostUnitsPerPoint();
        // Each limit comes from the script, which may make the host close the view.
        const auto limit = [&](int (ToolkitView::*get)()) {
            return vst3_wrapper_view::toHost(toolkitView != nullptr ? (toolkitView->*get)() : 0, units);
        };
        const int32 minWidth = limit(&ToolkitView::getMinWidth);
        const int32 minHeight = limit(&ToolkitView::getMinHeight);
        const int32 maxWidth = limit(&ToolkitView::getMaxWidth);
        const int32 maxHeight = limit(&ToolkitView::getMaxHeight);
        const int32 width = std::clamp(size->getWidth(), minWidth, std::max(minWidth, maxWidth));
        const int32 height = std::clamp(size->getHeight(), minHeight, std::max(minHeight, maxHeight));
        size->right = size->left + width;
        size->bottom = size->top + height;
        return kResultOk;
    });
}

// --- IParameterFinder ---

tresult VST3WrapperView::findParameter(int32 xPos, int32 yPos, uint32& resultTag) {
    return vst3_wrapper_view::guardedView("findParameter", kResultFalse, [&] {
        auto* gui = editor();
        AudioPluginBase* plugin = effect->plugin();
        if (gui == nullptr || plugin == nullptr)
            return kResultFalse;
        const double units = vst3_wrapper_view::hostUnitsPerPoint();
        const double scale = vst3_wrapper_view::editorWindowScale(toolkitView);
        const int index =
            gui->getParameterIndexAt(0, vst3_wrapper_view::hostToEditorPixels(xPos, units, scale),
                                     vst3_wrapper_view::hostToEditorPixels(yPos, units, scale));
        if (index < 0)
            return kResultFalse;
        const int hostId = plugin->getParameterHostId(index);
        if (hostId < 0)
            return kResultFalse;
        resultTag = static_cast<uint32>(hostId);
        return kResultOk;
    });
}

// --- ToolkitView::Callbacks ---

bool VST3WrapperView::requestResize(int width, int height) {
    rect = {0, 0, width, height};
    if (inResize)
        return false;
    IPlugFrame* frame = getFrame();
    if (frame == nullptr)
        return false;
    const double units = vst3_wrapper_view::hostUnitsPerPoint();
    ViewRect asked{0, 0, vst3_wrapper_view::toHost(width, units), vst3_wrapper_view::toHost(height, units)};
    inResize = true;
    const bool taken = vst3_wrapper_view::guardedView(
        "resizeView", false, [&] { return frame->resizeView(this, &asked) == kResultOk; });
    inResize = false;
    return taken;
}

} // namespace halvo::vst3

#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperView.h"

#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"
#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperEffect.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3KeyTable.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3RunLoopBridge.h"

#include "platform/appkit/NSWindow.h"

#include <spdlog/spdlog.h>

#include <algorithm>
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
    rect = {0, 0, view->getWidth(), view->getHeight()};
    return true;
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
        toolkitView->attach(hostWindow->contentView());
        requestResize(toolkitView->getWidth(), toolkitView->getHeight());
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
        if (character != 0) {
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
        if (lastSizeValid) {
            if (size != nullptr)
                *size = lastSize;
            return kResultOk;
        }
        makeToolkitView();
        if (size != nullptr)
            *size = {0, 0, rect.getWidth(), rect.getHeight()};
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
        inResize = true;
        if (auto* gui = editor())
            gui->setWindowGeometry(0, newSize->left, newSize->top, newSize->getWidth(), newSize->getHeight());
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
        const int32 width = std::clamp(size->getWidth(), static_cast<int32>(toolkitView->getMinWidth()),
                                       std::max(static_cast<int32>(toolkitView->getMinWidth()),
                                                static_cast<int32>(toolkitView->getMaxWidth())));
        const int32 height = std::clamp(size->getHeight(), static_cast<int32>(toolkitView->getMinHeight()),
                                        std::max(static_cast<int32>(toolkitView->getMinHeight()),
                                                 static_cast<int32>(toolkitView->getMaxHeight())));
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
        const int index = gui->getParameterIndexAt(0, xPos, yPos);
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
    inResize = true;
    ViewRect asked = rect;
    const bool taken = vst3_wrapper_view::guardedView(
        "resizeView", false, [&] { return frame->resizeView(this, &asked) == kResultOk; });
    inResize = false;
    return taken;
}

} // namespace halvo::vst3

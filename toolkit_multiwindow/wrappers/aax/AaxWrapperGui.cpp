#include "toolkit_multiwindow/wrappers/aax/AaxWrapperGui.h"

#include "platform/aax/AAX_IViewContainer.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/HostCallGuard.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"
#include "toolkit_multiwindow/wrappers/aax/AaxWrapperParameters.h"

#include <cstring>
#include <memory>

namespace halvo::aax {

namespace {

// The parameter's host id, null for an index or id the plug-in does not have.
const char* hostIdOfParameter(Toolkit::PluginInterface& plugin, int index) {
    if (index >= plugin.getParameterCount())
        return nullptr;
    const char* id = AaxWrapperParameters::hostParameterId(plugin, index);
    return id == nullptr || *id == '\0' ? nullptr : id;
}

} // namespace

AAX_CEffectGUI* AaxWrapperGui::create() {
    return Toolkit::guarded(Toolkit::kAaxLogPrefix, "create editor", static_cast<AAX_CEffectGUI*>(nullptr),
                            [] { return static_cast<AAX_CEffectGUI*>(new AaxWrapperGui()); });
}

AaxWrapperGui::~AaxWrapperGui() {
    deleteView();
}

ToolkitViewCocoa* AaxWrapperGui::toolkitViewCocoa() const noexcept {
    // The only kind of tool view this editor makes.
    return static_cast<ToolkitViewCocoa*>(toolkitView);
}

void AaxWrapperGui::deleteView() noexcept {
    if (toolkitView == nullptr)
        return;
    toolkitViewCocoa()->setWindowEnabled(0, false);
    // Detaches and ends the editor; the destructor clears toolkitView through ownerRef.
    delete toolkitView;
    toolkitView = nullptr;
}

void AaxWrapperGui::DeleteViewContainer() {
    deleteView();
}

void AaxWrapperGui::CreateViewContainer() {
    deleteView();
    Toolkit::guarded(Toolkit::kAaxLogPrefix, "CreateViewContainer", false, [this] {
        makeView();
        return true;
    });
}

void AaxWrapperGui::makeView() {
    if (GetViewContainerType() != AAX_eViewContainer_Type_NSView)
        return;
    // No view without the instance's plug-in: the editor could show nothing.
    auto* parameters = dynamic_cast<AaxWrapperParameters*>(GetEffectParameters());
    if (parameters == nullptr || parameters->plugin() == nullptr)
        return;
    Toolkit::PluginGuiInterface* gui = createPluginGui();
    std::unique_ptr<ToolkitViewCocoa> view;
    try {
        view = std::make_unique<ToolkitViewCocoa>(gui, parameters->plugin());
    } catch (...) {
        // The tool view never took the editor over: end it here.
        if (gui != nullptr)
            gui->destroy();
        throw;
    }
    toolkitView = view.release();
    toolkitView->ownerRef = &toolkitView;
    toolkitView->callbacks = this;
    toolkitView->mouseInputDelegate = this;
    try {
        toolkitView->attach(GetViewContainerPtr());
        // The script runs during attach and may make the host close the view.
        if (toolkitView != nullptr)
            toolkitViewCocoa()->setWindowEnabled(0, true);
    } catch (...) {
        deleteView();
        throw;
    }
}

AAX_Result AaxWrapperGui::GetViewSize(AAX_Point* oViewSize) const {
    if (oViewSize == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *oViewSize = AAX_Point{0.0f, 0.0f};
    if (toolkitView != nullptr) {
        oViewSize->horz = static_cast<float>(toolkitView->getWidth());
        // The first answer's script may have made the host close the view.
        if (toolkitView != nullptr)
            oViewSize->vert = static_cast<float>(toolkitView->getHeight());
    }
    return AAX_SUCCESS;
}

bool AaxWrapperGui::requestResize(int width, int height) {
    return Toolkit::guarded(Toolkit::kAaxLogPrefix, "requestResize", false, [&] {
        AAX_IViewContainer* container = GetViewContainer();
        if (container == nullptr)
            return false;
        AAX_Point size{static_cast<float>(height), static_cast<float>(width)};
        return container->SetViewSize(size) == AAX_SUCCESS;
    });
}

bool AaxWrapperGui::isOptionModifierDown() {
    return Toolkit::guarded(Toolkit::kAaxLogPrefix, "isOptionModifierDown", false, [&] {
        AAX_IViewContainer* container = GetViewContainer();
        std::uint32_t modifiers = 0;
        if (container == nullptr || container->GetModifiers(&modifiers) != AAX_SUCCESS)
            return false;
        return (modifiers & AAX_eModifiers_Option) != 0;
    });
}

bool AaxWrapperGui::handleMouseInput(int action, int x, int y) {
    return Toolkit::guarded(Toolkit::kAaxLogPrefix, "handleMouseInput", false, [&] {
        if (toolkitView == nullptr || toolkitView->gui == nullptr || toolkitView->plugin == nullptr)
            return false;
        // The view reports window 0's points; the editor finds its controls in pixels.
        const float scale = toolkitView->getWindowScale(0);
        // The plug-in outlives the view, which the editor's script may make the host delete.
        Toolkit::PluginInterface* plugin = toolkitView->plugin;
        const int index =
            toolkitView->gui->getParameterIndexAt(0, static_cast<int>(static_cast<float>(x) * scale),
                                                  static_cast<int>(static_cast<float>(y) * scale));
        if (index < 0)
            return false;
        AAX_IViewContainer* container = GetViewContainer();
        const char* id = hostIdOfParameter(*plugin, index);
        if (container == nullptr || id == nullptr)
            return false;
        std::uint32_t modifiers = 0;
        if (container->GetModifiers(&modifiers) != AAX_SUCCESS)
            modifiers = 0;
        switch (action) {
        case kMouseDown:
            return container->HandleParameterMouseDown(id, modifiers) == AAX_SUCCESS;
        case kMouseDrag:
            return container->HandleParameterMouseDrag(id, modifiers) == AAX_SUCCESS;
        case kMouseUp:
            return container->HandleParameterMouseUp(id, modifiers) == AAX_SUCCESS;
        default:
            return false;
        }
    });
}

} // namespace halvo::aax

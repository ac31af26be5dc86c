// The AAX editor as a host drives it: the editor made in the host's NSView container (and no
// other kind), the container's size kept in step, the Option key read from the host, and clicks
// on parameter controls offered to the host before the editor sees them.

#include "AaxEditorHost.h"
#include "AaxTestHost.h"

#include "platform/appkit/HeadlessFixture.h"
#include "platform/appkit/NSWindow.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/view/OstrellTarrowReverbVemoCocoaView.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"
#include "toolkit_multiwindow/wrappers/aax/AaxWrapperGui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// This executable's editor factory: the kit's answers null, these tests need editors of their own.
Toolkit::PluginGuiInterface* createPluginGui() {
    return halvo::test::aax::nextPreparedEditor();
}

namespace aax_wrapper_gui_test {

namespace {

using namespace platform;
using namespace halvo::test;
using namespace halvo::test::aax;
using halvo::aax::AaxWrapperGui;
using GuiCreateProc = AAX_CEffectGUI* (*)();

class AaxEditorTest : public HeadlessFixture {
  protected:
    AaxEditorTest() {
        preparedEditors.clear();
        editorFactoryThrows = false;
        hostWindow = NSWindow::windowWithNativeParent(headless->createHostWindow({1000, 800}));
        container.view = hostWindow->contentView();
        editor.fake.windows[0].width = 800;
        editor.fake.windows[0].height = 600;
        scan = std::make_unique<Scan>();
        instance = std::make_unique<HostInstance>(*scan->effect(), *scan->effect()->Components().back(),
                                                  AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo);
        gui = makeGui();
        gui->Initialize(instance->parameters.get());
    }
    ~AaxEditorTest() override {
        gui.reset();
        instance.reset();
        preparedEditors.clear();
        editorFactoryThrows = false;
    }

    // Through the effect's registered create procedure, as the host makes it.
    std::unique_ptr<AAX_CEffectGUI> makeGui() const {
        const auto create =
            reinterpret_cast<GuiCreateProc>(scan->effect()->ProcPtr(kAAX_ProcPtrID_Create_EffectGUI));
        return std::unique_ptr<AAX_CEffectGUI>(create != nullptr ? create() : nullptr);
    }
    AaxWrapperGui& wrapperGui() const { return static_cast<AaxWrapperGui&>(*gui); }
    ToolkitViewCocoa* toolkitView() const { return wrapperGui().toolkitViewCocoa(); }
    AAX_Result open(Toolkit::PluginGuiInterface* next) {
        preparedEditors.push_back(next);
        return gui->SetViewContainer(&container);
    }
    AAX_Point viewSize() const {
        AAX_Point size{-1.0f, -1.0f};
        EXPECT_EQ(gui->GetViewSize(&size), AAX_SUCCESS);
        return size;
    }
    void inject(NSEventType type, NSPoint local) {
        OstrellTarrowReverbVemoCocoaView* view = toolkitView()->viewFor(0);
        headless->injectMouse(view->window(), type, view->convertPointToView(local, nullptr));
    }

    ParameterAreaGui editor;
    Ref<NSWindow> hostWindow;
    HostViewContainer container;
    std::unique_ptr<Scan> scan;
    std::unique_ptr<HostInstance> instance;
    std::unique_ptr<AAX_CEffectGUI> gui;
};

TEST_F(AaxEditorTest, AnNSViewContainerGetsTheEditorForThisInstancesPlugin) {
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(viewSize().horz, 0.0f);
    ASSERT_EQ(open(&editor), AAX_SUCCESS);
    ASSERT_NE(toolkitView(), nullptr);
    EXPECT_EQ(editor.fake.calls.front(), "create()");
    EXPECT_EQ(editor.fake.plugin, instance->effect().plugin());
    EXPECT_TRUE(toolkitView()->attached);
    ASSERT_NE(toolkitView()->viewFor(0), nullptr);
    EXPECT_EQ(toolkitView()->viewFor(0)->superview(), container.view);
    EXPECT_EQ(toolkitView()->callbacks, static_cast<ToolkitView::Callbacks*>(&wrapperGui()));
    EXPECT_EQ(toolkitView()->mouseInputDelegate,
              static_cast<ToolkitView::MouseInputDelegate*>(&wrapperGui()));
    // 800 by 600 pixels on the 2x screen, in points.
    const AAX_Point size = viewSize();
    EXPECT_EQ(size.horz, 400.0f);
    EXPECT_EQ(size.vert, 300.0f);
    AAX_Point* none = nullptr;
    EXPECT_EQ(gui->GetViewSize(none), AAX_ERROR_NULL_OBJECT);

    // The host takes the container away: the editor ends.
    EXPECT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);
    EXPECT_TRUE(editor.fake.destroyed);
    EXPECT_EQ(toolkitView(), nullptr);
    EXPECT_TRUE(container.view->subviews().empty());
    EXPECT_EQ(viewSize().vert, 0.0f);
}

TEST_F(AaxEditorTest, CreateViewContainerTwiceEndsTheFirstEditorBeforeMakingTheSecond) {
    ParameterAreaGui second;
    second.fake.windows[0] = editor.fake.windows[0];
    std::vector<std::string> order;
    editor.fake.onCall = [&order](const std::string& call) { order.push_back("first " + call); };
    second.fake.onCall = [&order](const std::string& call) { order.push_back("second " + call); };
    ASSERT_EQ(open(&editor), AAX_SUCCESS);
    preparedEditors.push_back(&second);
    wrapperGui().CreateViewContainer();
    editor.fake.onCall = nullptr;
    second.fake.onCall = nullptr;

    const auto firstDestroyed = std::find(order.begin(), order.end(), "first destroy()");
    const auto secondCreated = std::find(order.begin(), order.end(), "second create()");
    ASSERT_NE(firstDestroyed, order.end());
    ASSERT_NE(secondCreated, order.end());
    EXPECT_LT(firstDestroyed, secondCreated);
    EXPECT_EQ(container.view->subviews().size(), 1u);
    EXPECT_EQ(toolkitView()->gui, &second);
    gui.reset();
    EXPECT_TRUE(second.fake.destroyed);
}

TEST_F(AaxEditorTest, OtherContainerTypesGetNoViewAndSizeZero) {
    const std::int32_t types[] = {AAX_eViewContainer_Type_NULL, AAX_eViewContainer_Type_UIView,
                                  AAX_eViewContainer_Type_HWND, 99};
    for (const std::int32_t type : types) {
        SCOPED_TRACE(type);
        ParameterAreaGui previous;
        previous.fake.windows[0] = editor.fake.windows[0];
        container.type = AAX_eViewContainer_Type_NSView;
        ASSERT_EQ(open(&previous), AAX_SUCCESS);
        ASSERT_NE(toolkitView(), nullptr);

        // The open view goes; the new container gets none, and no editor is asked for.
        container.type = type;
        EXPECT_EQ(open(&editor), AAX_SUCCESS);
        EXPECT_TRUE(previous.fake.destroyed);
        EXPECT_EQ(toolkitView(), nullptr);
        EXPECT_EQ(preparedEditors.size(), 1u);
        const AAX_Point size = viewSize();
        EXPECT_EQ(size.horz, 0.0f);
        EXPECT_EQ(size.vert, 0.0f);
        EXPECT_TRUE(container.view->subviews().empty());
        preparedEditors.clear();
        EXPECT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);
    }
    EXPECT_TRUE(editor.fake.calls.empty());
}

TEST_F(AaxEditorTest, RequestResizeAsksTheContainer) {
    const struct {
        const char* name;
        bool withContainer;
        AAX_Result answer;
        bool expected;
    } cases[] = {{"accepted", true, AAX_SUCCESS, true},
                 {"refused", true, AAX_ERROR_UNIMPLEMENTED, false},
                 {"no container", false, AAX_SUCCESS, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        container.sizeResult = c.answer;
        ASSERT_EQ(gui->SetViewContainer(c.withContainer ? &container : nullptr), AAX_SUCCESS);
        container.takeCalls();
        EXPECT_EQ(wrapperGui().requestResize(300, 200), c.expected);
        EXPECT_EQ(container.takeCalls(),
                  c.withContainer ? std::vector<std::string>{"size 300x200"} : std::vector<std::string>{});
    }

    // The editor grows: the container hears the new size in points.
    container.sizeResult = AAX_SUCCESS;
    ASSERT_EQ(open(&editor), AAX_SUCCESS);
    container.takeCalls();
    editor.fake.windows[0].width = 1000;
    editor.fake.windows[0].height = 700;
    toolkitView()->windowGeometryChanged(0);
    EXPECT_EQ(container.takeCalls(), std::vector<std::string>{"size 500x350"});
    EXPECT_EQ(viewSize().horz, 500.0f);
}

TEST_F(AaxEditorTest, TheOptionKeyIsTheHostsOptionBit) {
    const struct {
        std::uint32_t modifiers;
        AAX_Result answer;
        bool expected;
    } cases[] = {{AAX_eModifiers_Option, AAX_SUCCESS, true},
                 {AAX_eModifiers_Command, AAX_SUCCESS, false},
                 {AAX_eModifiers_Option | AAX_eModifiers_Control, AAX_SUCCESS, true},
                 {0, AAX_SUCCESS, false},
                 {AAX_eModifiers_Option, AAX_ERROR_UNIMPLEMENTED, false}};
    ASSERT_EQ(gui->SetViewContainer(&container), AAX_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifiers);
        container.modifiers = c.modifiers;
        container.modifiersResult = c.answer;
        EXPECT_EQ(wrapperGui().isOptionModifierDown(), c.expected);
    }
    ASSERT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);
    EXPECT_FALSE(wrapperGui().isOptionModifierDown());
}

TEST_F(AaxEditorTest, ClicksOnParameterControlsGoToTheHostFirst) {
    ASSERT_EQ(open(&editor), AAX_SUCCESS);
    auto& plugin = instance->plugin();
    const int gain = plugin.getParameterIndex("gain");
    const int bypass = plugin.getParameterIndex("bypass");
    ASSERT_GE(gain, 0);
    ASSERT_GE(bypass, 0);
    // Pixels of window 0 (2x): gain, bypass, and a control naming no parameter of the plug-in.
    editor.areas = {{0, 0, 200, 100, gain}, {200, 0, 400, 100, bypass}, {400, 0, 600, 100, 9999}};

    const struct {
        const char* name;
        NSPoint point; // points of window 0
        AAX_Result hostAnswer;
        std::uint32_t modifiers;
        AAX_Result modifiersAnswer;
        std::vector<std::string> hostCalls;
        bool editorSees;
    } cases[] = {
        {"empty space", {10, 200}, AAX_SUCCESS, 0, AAX_SUCCESS, {}, true},
        {"host takes it",
         {10, 10},
         AAX_SUCCESS,
         9,
         AAX_SUCCESS,
         {"down gain 9", "drag gain 9", "up gain 9"},
         false},
        {"host declines",
         {10, 10},
         AAX_ERROR_UNIMPLEMENTED,
         0,
         AAX_SUCCESS,
         {"down gain 0", "drag gain 0", "up gain 0"},
         true},
        {"master bypass",
         {150, 20},
         AAX_SUCCESS,
         4,
         AAX_SUCCESS,
         {"down MasterBypassID 4", "drag MasterBypassID 4", "up MasterBypassID 4"},
         false},
        {"no such parameter", {250, 10}, AAX_SUCCESS, 0, AAX_SUCCESS, {}, true},
        {"modifiers unanswered",
         {10, 10},
         AAX_SUCCESS,
         9,
         AAX_ERROR_UNIMPLEMENTED,
         {"down gain 0", "drag gain 0", "up gain 0"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        container.mouseResult = c.hostAnswer;
        container.modifiers = c.modifiers;
        container.modifiersResult = c.modifiersAnswer;
        container.takeCalls();
        editor.fake.clearCalls();
        inject(NSEventType::LeftMouseDown, c.point);
        inject(NSEventType::LeftMouseDragged, {c.point.x + 1, c.point.y});
        inject(NSEventType::LeftMouseUp, {c.point.x + 1, c.point.y});
        EXPECT_EQ(container.takeCalls(), c.hostCalls);
        EXPECT_EQ(editor.fake.callsStartingWith("mouseDown").size(), c.editorSees ? 1u : 0u);
        EXPECT_EQ(editor.fake.callsStartingWith("mouseUp").size(), c.editorSees ? 1u : 0u);
        // The editor finds its controls in its own pixels.
        const std::string lookUp = "getParameterIndexAt(0," +
                                   std::to_string(static_cast<int>(c.point.x * 2)) + "," +
                                   std::to_string(static_cast<int>(c.point.y * 2)) + ")";
        EXPECT_EQ(editor.fake.callsStartingWith("getParameterIndexAt").front(), lookUp);
    }

    // An action the view never sends, or no view at all: the editor keeps the event.
    container.mouseResult = AAX_SUCCESS;
    EXPECT_FALSE(wrapperGui().handleMouseInput(7, 5, 5));
    EXPECT_TRUE(wrapperGui().handleMouseInput(AaxWrapperGui::kMouseDown, 5, 5));
    ASSERT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);
    container.takeCalls();
    EXPECT_FALSE(wrapperGui().handleMouseInput(AaxWrapperGui::kMouseDown, 5, 5));
    EXPECT_TRUE(container.takeCalls().empty());
}

TEST_F(AaxEditorTest, ClosingTheEditorObjectEndsAnOpenEditor) {
    ASSERT_EQ(open(&editor), AAX_SUCCESS);
    ASSERT_EQ(container.view->subviews().size(), 1u);
    gui.reset();
    EXPECT_TRUE(editor.fake.destroyed);
    EXPECT_TRUE(container.view->subviews().empty());

    // Uninitialize with a view open does the same.
    ParameterAreaGui second;
    gui = makeGui();
    gui->Initialize(instance->parameters.get());
    ASSERT_EQ(open(&second), AAX_SUCCESS);
    EXPECT_EQ(gui->Uninitialize(), AAX_SUCCESS);
    EXPECT_TRUE(second.fake.destroyed);
    gui.reset();
}

TEST_F(AaxEditorTest, WithoutAnEditorOrItsPluginTheContainerStaysEmpty) {
    const struct {
        const char* name;
        bool initialised;
        bool factoryThrows;
        bool editorMade;
    } cases[] = {{"not initialised", false, false, false},
                 {"factory throws", true, true, false},
                 {"no editor object", true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui = makeGui();
        if (c.initialised)
            gui->Initialize(instance->parameters.get());
        editorFactoryThrows = c.factoryThrows;
        EXPECT_EQ(gui->SetViewContainer(&container), AAX_SUCCESS);
        editorFactoryThrows = false;
        // An editorless tool view still stands in for the editor; it shows nothing.
        EXPECT_EQ((toolkitView() != nullptr), c.editorMade);
        EXPECT_TRUE(container.view->subviews().empty());
        const AAX_Point size = viewSize();
        EXPECT_EQ(size.horz, 0.0f);
        EXPECT_EQ(size.vert, 0.0f);
        EXPECT_FALSE(wrapperGui().handleMouseInput(AaxWrapperGui::kMouseDown, 1, 1));
        gui.reset();
    }
}

} // namespace

} // namespace aax_wrapper_gui_test

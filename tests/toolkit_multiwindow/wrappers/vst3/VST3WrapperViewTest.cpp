#include "EffectHarness.h"
#include "Vst3EditorHost.h"

#include "platform/appkit/HeadlessFixture.h"
#include "support/FakePluginGui.h"

#include "platform/DispatchQueue.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"
#include "toolkit_multiwindow/wrappers/vst3/VST3WrapperView.h"
#include "toolkit_multiwindow/wrappers/vst3/Vst3RunLoopBridge.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvo::test::vst3 {
namespace vst3_wrapper_view_test {

using halvo::vst3::VST3WrapperView;

// The editors the factory hands out, in order; a test fills in their windows before they start.
struct Editors {
    std::vector<std::unique_ptr<FakePluginGui>> made;
    bool fail = false;
    bool none = false;
    static Editors* current;

    static Toolkit::PluginGuiInterface* make() {
        if (current->fail)
            throw std::runtime_error("no editor today");
        if (current->none)
            return nullptr;
        auto gui = std::make_unique<FakePluginGui>();
        gui->windows[0].width = 800; // pixels; 400 x 300 points on the 2x screen
        gui->windows[0].height = 600;
        gui->windows[0].minWidth = 400;
        gui->windows[0].maxWidth = 1600;
        gui->windows[0].minHeight = 200;
        gui->windows[0].maxHeight = 1200;
        current->made.push_back(std::move(gui));
        return current->made.back().get();
    }
};
Editors* Editors::current = nullptr;

// An editor with controls and no windows: only the parameter lookup answers. (The kit's
// FakePluginGui has no controls to find.) Points left of x = 100 belong to parameter 1, others
// right of it in the top half to parameter 0; the bottom right is empty.
class ControlsEditor final : public Toolkit::PluginGuiInterface {
  public:
    void destroy() override { delete this; }
    bool create(Toolkit::PluginInterface*, Toolkit::OSInterface*) override { return true; }
    void* getPixels(int) override { return nullptr; }
    int getWidth(int) override { return 400; }
    int getHeight(int) override { return 200; }
    int getMinWidth(int) override { return 0; }
    int getMinHeight(int) override { return 0; }
    int getMaxWidth(int) override { return 0; }
    int getMaxHeight(int) override { return 0; }
    int getBytesPerRow(int) override { return 0; }
    void paint(int) override {}
    bool mouseDown(int, int, int, int) override { return false; }
    bool mouseUp(int, int, int, int) override { return false; }
    bool mouseMove(int, int, int) override { return false; }
    bool mouseWheel(int, int, int, float, float) override { return false; }
    void mouseLeave(int) override {}
    bool keyDown(int, int) override { return false; }
    bool keyUp(int, int) override { return false; }
    bool textInput(int, const char*) override { return false; }
    void modifiersChanged(int) override {}
    void tick() override {}
    int getParameterIndexAt(int, int x, int y) override { return x < 100 ? 1 : y < 100 ? 0 : -1; }
    void closeWindow(int) override {}
    void setWindowGeometry(int, int, int, int, int) override {}
    void setWindowScale(int, float) override {}
    void setScaleFactor(float) override {}
    void windowDestroyed(int) override {}
    int getWindowIds(int*) override { return 0; }
    int getParentWindowId(int) override { return -1; }
    int getWindowFlags(int) override { return 0; }
    void getWindowTitle(int, char* title) override { title[0] = 0; }
    float getWindowAlpha(int) override { return 1.0f; }
    int getWindowX(int) override { return 0; }
    int getWindowY(int) override { return 0; }
    bool isWindowVisible(int) override { return false; }
    bool dragEnter(int, int, int, int, const char*) override { return false; }
    bool dragMove(int, int, int) override { return false; }
    bool dragLeave(int) override { return false; }
    bool dragDrop(int, int, int, int, const char*) override { return false; }
    bool getDragDropEnabled(int) override { return false; }

    static Toolkit::PluginGuiInterface* make() { return new ControlsEditor; }
};

class VST3WrapperViewTest : public HeadlessFixture {
  protected:
    VST3WrapperViewTest() {
        Editors::current = &editors;
        previousFactory = VST3WrapperView::setGuiFactory(&Editors::make);
        hostWindow = headless->createHostWindow({640, 480});
    }
    ~VST3WrapperViewTest() override {
        VST3WrapperView::setGuiFactory(previousFactory);
        Editors::current = nullptr;
    }

    VST3WrapperView* makeView(EffectHarness& harness, EditorHostFrame* withFrame) {
        IPlugView* plugView = harness.effect->createView("editor");
        if (plugView == nullptr)
            return nullptr;
        if (withFrame != nullptr)
            plugView->setFrame(withFrame);
        return static_cast<VST3WrapperView*>(plugView);
    }
    tresult attach(IPlugView* plugView) {
        return plugView->attached(reinterpret_cast<void*>(hostWindow), kPlatformTypeX11EmbedWindowID);
    }
    FakePluginGui& editor(std::size_t index = 0) { return *editors.made.at(index); }

    Editors editors;
    VST3WrapperView::GuiFactory previousFactory = nullptr;
    std::uintptr_t hostWindow = 0;
    EditorHostFrame frame;
};

TEST_F(VST3WrapperViewTest, OnlyTheEditorNameGivesAView) {
    EffectHarness harness;
    const struct {
        const char* name;
        bool view;
    } cases[] = {{"editor", true}, {"Editor", false}, {"", false}, {nullptr, false}, {"editor ", false}};
    for (const auto& c : cases) {
        IPlugView* plugView = harness.effect->createView(c.name);
        EXPECT_EQ(plugView != nullptr, c.view) << (c.name ? c.name : "null");
        if (plugView != nullptr)
            plugView->release();
    }
    EXPECT_TRUE(editors.made.empty()); // views make their editor lazily
}

TEST_F(VST3WrapperViewTest, OnlyTheX11EmbeddingIsSupported) {
    EffectHarness harness;
    auto* view = makeView(harness, nullptr);
    const struct {
        FIDString type;
        tresult answer;
    } cases[] = {{"X11EmbedWindowID", kResultTrue}, {"NSView", kResultFalse},
                 {"HIView", kResultFalse},          {"HWND", kNotImplemented},
                 {nullptr, kNotImplemented},        {"x11embedwindowid", kNotImplemented}};
    for (const auto& c : cases)
        EXPECT_EQ(view->isPlatformTypeSupported(c.type), c.answer) << (c.type ? c.type : "null");
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(hostWindow), "NSView"), kResultFalse);
    EXPECT_FALSE(view->isAttached());
    EXPECT_TRUE(editors.made.empty());
    view->release();
}

TEST_F(VST3WrapperViewTest, AnswersItsInterfacesAndHoldsTheEffect) {
    EffectHarness harness;
    const uint32 before = harness.effect->addRef();
    harness.effect->release();
    auto* view = makeView(harness, nullptr);
    EXPECT_EQ(harness.effect->addRef(), before + 1);
    harness.effect->release();
    void* finder = nullptr;
    ASSERT_EQ(view->queryInterface(Vst::IParameterFinder::iid.data(), &finder), kResultOk);
    EXPECT_EQ(finder, static_cast<Vst::IParameterFinder*>(view));
    static_cast<Vst::IParameterFinder*>(finder)->release();
    void* plugView = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugView::iid.data(), &plugView), kResultOk);
    static_cast<IPlugView*>(plugView)->release();
    void* other = nullptr;
    EXPECT_EQ(view->queryInterface(IPlugFrame::iid.data(), &other), kNoInterface);
    EXPECT_EQ(harness.effect->openViewCount(), 1);
    view->release();
    EXPECT_EQ(harness.effect->openViewCount(), 0);
    EXPECT_EQ(harness.effect->addRef(), before);
    harness.effect->release();
}

TEST_F(VST3WrapperViewTest, GetSizeThenAttachedMakesOneEditor) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    EXPECT_EQ(size.getWidth(), 400);
    EXPECT_EQ(size.getHeight(), 300);
    EXPECT_EQ(view->getSize(nullptr), kResultOk);
    ASSERT_EQ(editors.made.size(), 1u);

    ASSERT_EQ(attach(view), kResultOk);
    EXPECT_TRUE(view->isAttached());
    EXPECT_EQ(editors.made.size(), 1u);
    EXPECT_EQ(editor().callsStartingWith("create"), std::vector<std::string>{"create()"});
    EXPECT_EQ(editor().plugin, static_cast<Toolkit::PluginInterface*>(harness.effect->plugin()));
    // The host frame was asked to take the editor's size, and window 0 lives in the host window.
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].getWidth(), 400);
    EXPECT_EQ(frame.resizes[0].getHeight(), 300);
    auto* cocoa = static_cast<ToolkitViewCocoa*>(view->getToolkitView());
    ASSERT_NE(cocoa->viewFor(0), nullptr);
    EXPECT_TRUE(cocoa->attached);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(editor().destroyed);
    EXPECT_EQ(view->getToolkitView(), nullptr);
    view->release();
}

TEST_F(VST3WrapperViewTest, AttachedTwiceReplacesTheEditor) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_EQ(editors.made.size(), 2u);
    EXPECT_TRUE(editor(0).destroyed);
    EXPECT_FALSE(editor(1).destroyed);
    EXPECT_EQ(view->getToolkitView()->gui, &editor(1));
    view->removed();
    EXPECT_TRUE(editor(1).destroyed);
    view->release();
}

TEST_F(VST3WrapperViewTest, RemovedRemembersTheSizeWithoutANewEditor) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_TRUE(view->requestResize(500, 350));
    view->removed();
    ViewRect size{1, 2, 3, 4};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(size.top, 0);
    EXPECT_EQ(size.right, 500);
    EXPECT_EQ(size.bottom, 350);
    EXPECT_EQ(editors.made.size(), 1u);
    // A later attach makes a fresh editor; the remembered size no longer answers.
    ASSERT_EQ(attach(view), kResultOk);
    EXPECT_EQ(editors.made.size(), 2u);
    EXPECT_FALSE(view->isLastSizeValid());
    view->release(); // still attached: the last release removes it first
    EXPECT_TRUE(editor(1).destroyed);
}

TEST_F(VST3WrapperViewTest, AnUnknownHostWindowIsRefused) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x7777}), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_FALSE(view->isAttached());
    EXPECT_TRUE(editors.made.empty());
    EXPECT_EQ(frame.registrations, 0);
    view->release();
}

TEST_F(VST3WrapperViewTest, ResizesDoNotEchoBetweenHostAndEditor) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ASSERT_EQ(attach(view), kResultOk);
    editor().clearCalls();

    // A host that sizes its window and calls onSize back at once: not passed on to the editor.
    tresult echoed = kInternalError;
    frame.onResize = [&](IPlugView* asked, const ViewRect& size) {
        ViewRect copy = size;
        echoed = asked->onSize(&copy);
    };
    EXPECT_TRUE(view->requestResize(600, 450));
    EXPECT_EQ(echoed, kResultOk);
    EXPECT_TRUE(editor().callsStartingWith("setWindowGeometry").empty());
    EXPECT_FALSE(view->isInResize());

    // The host's own resize reaches the editor; the editor's answer is not sent back.
    frame.onResize = nullptr;
    frame.resizes.clear();
    bool answer = true;
    editor().onCall = [&](const std::string& call) {
        if (call.rfind("setWindowGeometry", 0) == 0)
            answer = view->requestResize(500, 400);
    };
    // The host speaks points here; the editor takes window 0's pixels (2x).
    ViewRect hostSize{0, 0, 500, 400};
    EXPECT_EQ(view->onSize(&hostSize), kResultOk);
    EXPECT_EQ(editor().callsStartingWith("setWindowGeometry"),
              std::vector<std::string>{"setWindowGeometry(0,0,0,1000,800)"});
    EXPECT_FALSE(answer);
    EXPECT_TRUE(frame.resizes.empty());
    editor().onCall = nullptr;

    // A frame that refuses, or none at all, answers false.
    frame.answer = kResultFalse;
    EXPECT_FALSE(view->requestResize(300, 200));
    view->setFrame(nullptr);
    EXPECT_FALSE(view->requestResize(300, 200));
    ViewRect size{};
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 300); // the view rectangle follows the editor regardless
    EXPECT_FALSE(view->isOptionModifierDown());
    EXPECT_EQ(view->canResize(), kResultFalse);
    view->removed();
    EXPECT_EQ(view->onSize(&hostSize), kResultFalse);
    view->release();
}

TEST_F(VST3WrapperViewTest, SizeConstraintsFollowTheEditorLimits) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ViewRect rect{10, 20, 30, 40};
    EXPECT_EQ(view->checkSizeConstraint(&rect), kResultFalse); // no editor yet
    ASSERT_EQ(attach(view), kResultOk);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kResultFalse);
    const struct {
        ViewRect in, out;
    } cases[] = {
        {{10, 20, 30, 40}, {10, 20, 210, 120}}, // below the minimum (200 x 100 points)
        {{0, 0, 5000, 5000}, {0, 0, 800, 600}}, // above the maximum
        {{-5, 7, 395, 307}, {-5, 7, 395, 307}}, // inside
    };
    for (const auto& c : cases) {
        ViewRect r = c.in;
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
    view->release();
}

TEST_F(VST3WrapperViewTest, KeysReachTheEditorAsVirtualKeysAndText) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ASSERT_EQ(attach(view), kResultOk);
    const struct {
        char16 key;
        int16 keyCode;
        std::vector<std::string> calls;
        tresult answer;
    } cases[] = {
        {0, 29, {"keyDown(0,101)", "textInput(0,5)"}, kResultTrue}, // NUMPAD5
        {u'a', 0, {"keyDown(0,0)", "textInput(0,a)"}, kResultTrue}, // a plain character
        {0, 40, {"keyDown(0,112)"}, kResultFalse},                  // F1 types nothing
        {u'x',
         40,
         {"keyDown(0,112)", "textInput(0,x)"},
         kResultTrue},                                              // a named key types the host's character
        {0, 34, {"keyDown(0,106)", "textInput(0,*)"}, kResultTrue}, // MULTIPLY
        {0, 36, {"keyDown(0,108)"}, kResultFalse},                  // SEPARATOR: named "enter", types nothing
        {0, 39, {"keyDown(0,111)", "textInput(0,/)"}, kResultTrue}, // DIVIDE
        {0, 57, {"keyDown(0,187)", "textInput(0,+)"}, kResultTrue}, // EQUALS
        {u' ', 7, {"keyDown(0,32)", "textInput(0, )"}, kResultTrue}, // SPACE
        {0, 1, {"keyDown(0,8)"}, kResultFalse},                      // BACK
        {0, 19, {"keyDown(0,13)"}, kResultFalse},                    // ENTER
        {0, 16, {"keyDown(0,34)"}, kResultFalse},                    // PAGEDOWN
        {0, 56, {"keyDown(0,18)"}, kResultFalse},                    // ALT
        {u'q', 58, {"keyDown(0,0)", "textInput(0,q)"}, kResultTrue}, // beyond the table
        {u'q', -3, {"keyDown(0,0)", "textInput(0,q)"}, kResultTrue},
    };
    for (const auto& c : cases) {
        editor().clearCalls();
        EXPECT_EQ(view->onKeyDown(c.key, c.keyCode, 0), c.answer) << c.keyCode;
        std::vector<std::string> seen = editor().callsStartingWith("keyDown");
        for (const auto& text : editor().callsStartingWith("textInput"))
            seen.push_back(text);
        EXPECT_EQ(seen, c.calls) << c.keyCode;
    }
    // A key the editor handles answers true without text; key-up converts likewise.
    editor().handleKeys = true;
    EXPECT_EQ(view->onKeyDown(0, 40, 0), kResultTrue);
    editor().clearCalls();
    EXPECT_EQ(view->onKeyUp(u'5', 29, 0), kResultTrue);
    EXPECT_EQ(editor().calls, std::vector<std::string>{"keyUp(0,101)"});
    editor().handleKeys = false;
    EXPECT_EQ(view->onKeyUp(0, 40, 0), kResultFalse);
    view->release();
}

TEST_F(VST3WrapperViewTest, EventsWithoutAnEditorStayWithTheHost) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ViewRect size{0, 0, 100, 100};
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    EXPECT_EQ(view->onSize(&size), kResultFalse);
    uint32 tag = 99;
    EXPECT_EQ(view->findParameter(1, 2, tag), kResultFalse);
    EXPECT_EQ(tag, 99u);
    EXPECT_TRUE(editors.made.empty());
    view->release();
}

TEST_F(VST3WrapperViewTest, WheelAndParameterLookupAskTheEditor) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ASSERT_EQ(attach(view), kResultOk);
    editor().clearCalls();
    EXPECT_EQ(view->onWheel(1.5f), kResultTrue);
    EXPECT_EQ(editor().calls, std::vector<std::string>{"mouseWheel(0,0,0,0,1.5)"});
    editor().handleMouse = false;
    EXPECT_EQ(view->onWheel(-2.0f), kResultFalse);
    editor().clearCalls();
    uint32 tag = 99;
    EXPECT_EQ(view->findParameter(10, 20, tag), kResultFalse); // this editor has no controls
    EXPECT_EQ(tag, 99u);
    // Host points to the editor's pixels of window 0 (2x).
    EXPECT_EQ(editor().calls, std::vector<std::string>{"getParameterIndexAt(0,20,40)"});
    view->release();
}

TEST_F(VST3WrapperViewTest, RunLoopRegistrationsAreBalancedAfterRemoved) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_NE(view->getRunLoopBridge(), nullptr);
    EXPECT_TRUE(view->getRunLoopBridge()->hasTimer());
    ASSERT_EQ(frame.timers.size(), 1u);
    EXPECT_GE(frame.lastInterval, 1u);
    EXPECT_LE(frame.lastInterval, 17u); // fast enough for the editor's 60 Hz tick
    EXPECT_EQ(frame.references, 2);     // the bridge holds the run loop while attached

    // The host's timer drives the main run loop: a queued main-thread block runs, the editor ticks.
    bool ran = false;
    dispatch_async(dispatch_get_main_queue(), [&ran] { ran = true; });
    clock.advance(1.0);
    frame.fireTimers();
    EXPECT_TRUE(ran);
    EXPECT_GT(editor().ticks, 0);

    view->removed();
    EXPECT_EQ(view->getRunLoopBridge(), nullptr);
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_TRUE(frame.handlers.empty());
    EXPECT_EQ(frame.registrations, frame.unregistrations);
    EXPECT_EQ(frame.references, 1);
    EXPECT_EQ(platform::NSRunLoop::mainRunLoop().host(), nullptr);
    view->release();
}

TEST_F(VST3WrapperViewTest, TwoViewsShareTheRunLoopUntilTheLastGoes) {
    EffectHarness first;
    EffectHarness second;
    EditorHostFrame otherFrame;
    auto* a = makeView(first, &frame);
    auto* b = makeView(second, &otherFrame);
    const std::uintptr_t otherWindow = headless->createHostWindow({320, 240});
    ASSERT_EQ(attach(a), kResultOk);
    ASSERT_EQ(b->attached(reinterpret_cast<void*>(otherWindow), kPlatformTypeX11EmbedWindowID), kResultOk);
    // The newest view drives the loop; the first one's registrations were handed over.
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_EQ(otherFrame.timers.size(), 1u);
    b->removed();
    EXPECT_EQ(frame.timers.size(), 1u); // back to the first
    EXPECT_TRUE(otherFrame.timers.empty());
    a->removed();
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_EQ(frame.registrations, frame.unregistrations);
    EXPECT_EQ(otherFrame.registrations, otherFrame.unregistrations);
    a->release();
    b->release();
}

TEST_F(VST3WrapperViewTest, AFrameWithoutRunLoopStillShowsTheEditor) {
    EffectHarness harness;
    EditorHostFrame plainFrame(false);
    auto* view = makeView(harness, &plainFrame);
    ASSERT_EQ(attach(view), kResultOk);
    EXPECT_EQ(view->getRunLoopBridge(), nullptr);
    EXPECT_EQ(plainFrame.registrations, 0);
    EXPECT_EQ(plainFrame.resizes.size(), 1u);
    view->release();
}

TEST_F(VST3WrapperViewTest, TerminateWithAViewOpenEndsTheEditorFirst) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    ASSERT_EQ(attach(view), kResultOk);
    bool pluginAliveAtDestroy = false;
    editor().onCall = [&](const std::string& call) {
        if (call == "destroy()")
            pluginAliveAtDestroy = FakePluginKit::last() != nullptr;
    };
    ASSERT_EQ(harness.effect->terminate(), kResultOk);
    harness.initialised = false;
    EXPECT_TRUE(editor().destroyed);
    EXPECT_TRUE(pluginAliveAtDestroy);
    EXPECT_EQ(view->getToolkitView(), nullptr);
    // Without a plug-in the view answers from what it remembers and makes no editor.
    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 400);
    EXPECT_EQ(attach(view), kResultFalse);
    EXPECT_EQ(harness.effect->createView("editor"), nullptr);
    EXPECT_EQ(editors.made.size(), 1u);
    view->removed();
    EXPECT_EQ(frame.registrations, frame.unregistrations);
    view->release();
}

TEST_F(VST3WrapperViewTest, AFailingEditorFactoryLeavesNoEditor) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    editors.fail = true;
    ViewRect size{1, 1, 1, 1};
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 0);
    EXPECT_EQ(size.getHeight(), 0);
    EXPECT_EQ(view->getToolkitView(), nullptr);
    EXPECT_EQ(attach(view), kResultFalse);
    EXPECT_FALSE(view->isAttached());
    EXPECT_EQ(frame.registrations, frame.unregistrations);
    editors.fail = false;
    EXPECT_EQ(attach(view), kResultOk); // a later attempt may succeed
    view->release();
}

TEST_F(VST3WrapperViewTest, AnEmptyEditorFactoryGivesAnEmptyView) {
    EffectHarness harness;
    auto* view = makeView(harness, &frame);
    editors.none = true;
    ASSERT_EQ(attach(view), kResultOk);
    ASSERT_NE(view->getToolkitView(), nullptr);
    EXPECT_EQ(view->getToolkitView()->gui, nullptr);
    EXPECT_TRUE(static_cast<ToolkitViewCocoa*>(view->getToolkitView())->viewsById.empty());
    ViewRect size{};
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 0);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    view->release();
}

TEST_F(VST3WrapperViewTest, FindParameterAnswersTheHostIdUnderThePoint) {
    EffectHarness harness; // parameters "gain" (host id 0), "mix" (1), then bypass
    VST3WrapperView::setGuiFactory(&ControlsEditor::make);
    auto* view = makeView(harness, &frame);
    ASSERT_EQ(attach(view), kResultOk);
    const struct {
        int32 x, y;
        tresult answer;
        uint32 tag;
    } cases[] = {{10, 150, kResultOk, 1}, {150, 10, kResultOk, 0}, {150, 150, kResultFalse, 99}};
    for (const auto& c : cases) {
        uint32 tag = 99;
        EXPECT_EQ(view->findParameter(c.x, c.y, tag), c.answer) << c.x << "," << c.y;
        EXPECT_EQ(tag, c.tag) << c.x << "," << c.y;
    }
    view->release();
}

// Hosts that measure in points (Cocoa) and in pixels of the 2x screen (X11): every size and point
// the host sees is the editor's points times the host's units, and what comes back is divided.
TEST_F(VST3WrapperViewTest, SizesAndPointsTravelInTheHostsUnits) {
    const struct {
        double units;
        std::string hostEcho;  // the host echoing getSize: the editor's own 800 x 600 pixels
        std::string oddResize; // 801 x 601 host units, the position 10, 20 points
        std::string lookup;    // the host's point (10, 20) times units, in the editor's pixels
    } cases[] = {
        {1.0, "setWindowGeometry(0,0,0,800,600)", "setWindowGeometry(0,10,20,1602,1202)",
         "getParameterIndexAt(0,20,40)"},
        {2.0, "setWindowGeometry(0,0,0,800,600)", "setWindowGeometry(0,10,20,801,601)",
         "getParameterIndexAt(0,20,40)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        const auto host = [&](int points) { return static_cast<int32>(points * c.units); };
        headless->setNativeUnitsPerPoint(c.units);
        editors.made.clear();
        frame.resizes.clear();
        EffectHarness harness;
        auto* view = makeView(harness, &frame);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), host(400));
        EXPECT_EQ(size.getHeight(), host(300));
        ASSERT_EQ(attach(view), kResultOk);
        ASSERT_EQ(frame.resizes.size(), 1u);
        EXPECT_EQ(frame.resizes[0].getWidth(), host(400));
        EXPECT_EQ(frame.resizes[0].getHeight(), host(300));

        // Round trip: the size the host was given comes back as the editor's own.
        editor().clearCalls();
        ViewRect echo = size;
        EXPECT_EQ(view->onSize(&echo), kResultOk);
        ViewRect odd{host(10), host(20), host(10) + 801, host(20) + 601};
        EXPECT_EQ(view->onSize(&odd), kResultOk);
        EXPECT_EQ(editor().callsStartingWith("setWindowGeometry"),
                  (std::vector<std::string>{c.hostEcho, c.oddResize}));

        // Limits 200 x 100 to 800 x 600 points, in the host's units; a size inside stays as asked.
        const struct {
            ViewRect in, out;
        } constraints[] = {
            {{0, 0, 1, 1}, {0, 0, host(200), host(100)}},
            {{5, 5, 9000, 9000}, {5, 5, 5 + host(800), 5 + host(600)}},
            {{0, 0, 401, 301}, {0, 0, 401, 301}},
        };
        for (const auto& constraint : constraints) {
            ViewRect r = constraint.in;
            EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
            EXPECT_EQ(r.right, constraint.out.right);
            EXPECT_EQ(r.bottom, constraint.out.bottom);
        }

        editor().clearCalls();
        uint32 tag = 99;
        EXPECT_EQ(view->findParameter(host(10), host(20), tag), kResultFalse);
        EXPECT_EQ(editor().calls, std::vector<std::string>{c.lookup});

        // The editor's own resize goes out in host units; the remembered size keeps its points.
        ASSERT_TRUE(view->requestResize(500, 350));
        EXPECT_EQ(frame.resizes.back().getWidth(), host(500));
        EXPECT_EQ(frame.resizes.back().getHeight(), host(350));
        view->removed();
        EXPECT_EQ(view->getLastSize().getWidth(), 500);
        EXPECT_EQ(view->getLastSize().getHeight(), 350);
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), host(500));
        EXPECT_EQ(size.getHeight(), host(350));
        view->release();
    }
}

} // namespace vst3_wrapper_view_test
} // namespace halvo::test::vst3

// The Audio Unit editor as a host opens it: the CocoaUI property names the factory class, the
// factory reaches the adapter through the private property and makes the wrapper view, which the
// host puts into and takes out of its windows, and the unit may go while the editor is open.

#include "AuScriptedHost.h"

#include "platform/appkit/HeadlessFixture.h"
#include "platform/appkit/NSNotificationCenter.h"
#include "platform/appkit/NSWindow.h"
#include "support/FakePluginGui.h"
#include "toolkit_multiwindow/PluginFactories.h"
#include "toolkit_multiwindow/view/ToolkitViewCocoa.h"
#include "toolkit_multiwindow/wrappers/au/OstrellTarrowReverbVemoCocoaViewFactory.h"
#include "toolkit_multiwindow/wrappers/au/OstrellTarrowReverbVemoCocoaViewWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrell_tarrow_reverb_vemo_cocoa_view_wrapper_test {

// The editors the link seam hands out next, in order; null once none is left.
std::deque<halvo::test::FakePluginGui*> preparedGuis;
bool seamThrows = false;

} // namespace ostrell_tarrow_reverb_vemo_cocoa_view_wrapper_test

// This executable's editor factory: the kit's answers null, these tests need editors of their own.
Toolkit::PluginGuiInterface* createPluginGui() {
    using namespace ostrell_tarrow_reverb_vemo_cocoa_view_wrapper_test;
    if (seamThrows)
        throw std::runtime_error("no editor today");
    if (preparedGuis.empty())
        return nullptr;
    auto* gui = preparedGuis.front();
    preparedGuis.pop_front();
    return gui;
}

namespace ostrell_tarrow_reverb_vemo_cocoa_view_wrapper_test {

namespace {

using namespace platform;
using halvo::test::FakePluginGui;
using halvo::test::FakePluginKit;
using halvo::test::au::AuHostUnit;
using Wrapper = OstrellTarrowReverbVemoCocoaViewWrapper;

bool isLive(const Wrapper* wrapper) {
    const auto& live = Wrapper::liveViewWrappers();
    return std::find(live.begin(), live.end(), wrapper) != live.end();
}

// A unit of another plug-in: it answers the private property as the test says.
struct ForeignAnswer {
    OSStatus status = kAudioUnitErr_InvalidProperty;
    void* pointer = nullptr;
    UInt32 size = 8;
};
ForeignAnswer foreignAnswer;

OSStatus foreignOpen(void*, AudioComponentInstance) {
    return noErr;
}
OSStatus foreignClose(void* self) {
    delete static_cast<AudioComponentPlugInInterface*>(self);
    return noErr;
}
OSStatus foreignGetProperty(void*, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void* data,
                            UInt32* size) {
    if (foreignAnswer.status != noErr)
        return foreignAnswer.status;
    if (data != nullptr && *size >= sizeof(void*))
        *static_cast<void**>(data) = foreignAnswer.pointer;
    *size = foreignAnswer.size;
    return noErr;
}
AudioComponentMethod foreignLookup(SInt16 selector) {
    return selector == kAudioUnitGetPropertySelect
               ? reinterpret_cast<AudioComponentMethod>(&foreignGetProperty)
               : nullptr;
}
AudioComponentPlugInInterface* foreignFactory(const AudioComponentDescription*) {
    return new AudioComponentPlugInInterface{&foreignOpen, &foreignClose, &foreignLookup, nullptr};
}

AudioComponent foreignComponent() {
    static AudioComponent registered = [] {
        const AudioComponentDescription description{kAudioUnitType_Effect, 0x6F746872 /* 'othr' */,
                                                    0x4F544852 /* 'OTHR' */, 0, 0};
        return AudioComponentRegister(&description, "Other: Unit", 1, &foreignFactory);
    }();
    return registered;
}

class CocoaViewWrapperTest : public halvo::test::HeadlessFixture {
  protected:
    CocoaViewWrapperTest() {
        host = NSWindow::windowWithNativeParent(headless->createHostWindow({1000, 800}));
        gui.windows[0].width = 800;
        gui.windows[0].height = 600;
        preparedGuis.clear();
        seamThrows = false;
        baselineObservations = NSNotificationCenter::defaultCenter().observationCount();
    }
    ~CocoaViewWrapperTest() override {
        preparedGuis.clear();
        seamThrows = false;
        gui.onCall = nullptr;
    }

    // As a host opens the editor: a factory of the named class asked for a view of the unit.
    static Ref<Wrapper> openEditor(const AuHostUnit& unit, FakePluginGui* editor) {
        if (editor != nullptr)
            preparedGuis.push_back(editor);
        const auto factory = make<OstrellTarrowReverbVemoCocoaViewFactory>();
        return Ref<Wrapper>(factory->uiViewForAudioUnit(unit.instance, {640, 480}));
    }
    std::size_t observations() const {
        return NSNotificationCenter::defaultCenter().observationCount() - baselineObservations;
    }

    FakePluginGui gui;
    Ref<NSWindow> host;
    std::size_t baselineObservations = 0;
};

TEST_F(CocoaViewWrapperTest, TheFactoryDescribesItselfAndTheUnitNamesIt) {
    const auto factory = make<OstrellTarrowReverbVemoCocoaViewFactory>();
    EXPECT_EQ(factory->interfaceVersion(), 0u);
    EXPECT_EQ(factory->description().UTF8String(), "Ostrell Tarrow Reverb Vemo (Cocoa)");

    AuHostUnit unit;
    ASSERT_EQ(unit.status, noErr);
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(unit.instance, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &info, &size),
              noErr);
    ASSERT_NE(info.mCocoaAUViewClass[0], nullptr);
    char name[128] = {};
    ASSERT_TRUE(CFStringGetCString(info.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8));
    EXPECT_STREQ(name, OstrellTarrowReverbVemoCocoaViewFactory::kClassName);
    EXPECT_STREQ(name, "OstrellTarrowReverbVemoCocoaViewFactory");
    CFRelease(info.mCocoaAUViewClass[0]);
    CFRelease(info.mCocoaAUViewBundleLocation);
}

TEST_F(CocoaViewWrapperTest, TheFactoryReachesTheAdapterThroughThePrivateProperty) {
    AuHostUnit unit;
    ASSERT_EQ(unit.status, noErr);
    const auto wrapper = openEditor(unit, &gui);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->auWrapper(), &unit.wrapper());
    EXPECT_TRUE(isLive(wrapper.get()));
    EXPECT_FALSE(wrapper->isHidden());
    EXPECT_TRUE(wrapper->postsFrameChangedNotifications());
    // The editor is made at once, for this unit's plug-in, but not attached.
    EXPECT_EQ(gui.calls.front(), "create()");
    EXPECT_EQ(gui.plugin, unit.wrapper().plugin());
    ASSERT_NE(wrapper->toolkitViewCocoa(), nullptr);
    EXPECT_FALSE(wrapper->toolkitViewCocoa()->attached);
    EXPECT_EQ(wrapper->editorView(), nullptr);
    // 800 by 600 pixels on the 2x screen; the preferred size is not used.
    EXPECT_EQ(wrapper->frame(), NSMakeRect(0, 0, 400, 300));
}

TEST_F(CocoaViewWrapperTest, UnitsThatDoNotAnswerWithAnAdapterGetNoView) {
    const struct {
        const char* name;
        bool foreign;
        ForeignAnswer answer;
    } cases[] = {
        {"no unit", false, {}},
        {"property unknown", true, {kAudioUnitErr_InvalidProperty, nullptr, 8}},
        {"null adapter", true, {noErr, nullptr, 8}},
        {"short answer", true, {noErr, reinterpret_cast<void*>(0x1000), 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        foreignAnswer = c.answer;
        AudioComponentInstance unit = nullptr;
        if (c.foreign) {
            ASSERT_EQ(AudioComponentInstanceNew(foreignComponent(), &unit), noErr);
        }
        preparedGuis.push_back(&gui);
        const auto view = make<OstrellTarrowReverbVemoCocoaViewFactory>()->uiViewForAudioUnit(unit, {});
        EXPECT_FALSE(view);
        // The editor was never asked for.
        EXPECT_EQ(preparedGuis.size(), 1u);
        preparedGuis.clear();
        if (unit != nullptr)
            AudioComponentInstanceDispose(unit);
    }
    EXPECT_FALSE(Wrapper::initWithWrapper(nullptr));
    EXPECT_TRUE(gui.calls.empty());
}

TEST_F(CocoaViewWrapperTest, WindowMovesDetachAndAttachAgainWithTheNewWindowsSizeAndScale) {
    AuHostUnit unit;
    const auto wrapper = openEditor(unit, &gui);
    ASSERT_TRUE(wrapper);
    const auto other = NSWindow::windowWithNativeParent(headless->createHostWindow({1200, 900}));
    other->setBackingScaleFactor(1.0);

    host->contentView()->addSubview(wrapper.get());
    ASSERT_NE(wrapper->editorView(), nullptr);
    EXPECT_EQ(wrapper->editorView()->superview(), wrapper.get());
    EXPECT_EQ(wrapper->frame().size, (NSSize{400, 300}));
    EXPECT_EQ(gui.callsStartingWith("setWindowScale").back(), "setWindowScale(0,2)");
    EXPECT_EQ(observations(), 2u + 2u); // the wrapper's two, and the editor view's window watch

    // Closing the editor window: detached, the editor stays.
    wrapper->removeFromSuperview();
    EXPECT_EQ(wrapper->editorView(), nullptr);
    EXPECT_FALSE(wrapper->toolkitViewCocoa()->attached);
    EXPECT_TRUE(wrapper->toolkitViewCocoa()->windowsByView.empty());
    EXPECT_TRUE(wrapper->subviews().empty());
    EXPECT_FALSE(gui.destroyed);
    EXPECT_EQ(observations(), 0u);

    // Shown again in a 1x window: attached anew, size and scale re-applied.
    gui.clearCalls();
    other->contentView()->addSubview(wrapper.get());
    ASSERT_NE(wrapper->editorView(), nullptr);
    EXPECT_EQ(gui.callsStartingWith("setWindowScale").back(), "setWindowScale(0,1)");
    EXPECT_EQ(wrapper->frame().size, (NSSize{800, 600}));

    // Straight from one window to another: one detach, one attach.
    gui.clearCalls();
    host->contentView()->addSubview(wrapper.get());
    EXPECT_TRUE(other->contentView()->subviews().empty());
    EXPECT_EQ(wrapper->window(), host.get());
    EXPECT_EQ(wrapper->toolkitViewCocoa()->windowsByView.size(), 1u);
    EXPECT_EQ(gui.callsStartingWith("setWindowScale").back(), "setWindowScale(0,2)");
    EXPECT_EQ(wrapper->frame().size, (NSSize{400, 300}));
    EXPECT_FALSE(gui.destroyed);
    wrapper->removeFromSuperview();
}

TEST_F(CocoaViewWrapperTest, TheWrapperFollowsTheEditorsSizeAndItsWindowsScale) {
    AuHostUnit unit;
    const auto wrapper = openEditor(unit, &gui);
    host->contentView()->addSubview(wrapper.get());
    ASSERT_NE(wrapper->editorView(), nullptr);

    // The editor grows: the host sees the wrapper grow with it.
    gui.windows[0].width = 1000;
    gui.windows[0].height = 700;
    wrapper->toolkitViewCocoa()->windowGeometryChanged(0);
    EXPECT_EQ(wrapper->frame().size, (NSSize{500, 350}));

    const struct {
        double scale;
        const char* call;
    } cases[] = {{1.0, "setWindowScale(0,1)"}, {3.0, "setWindowScale(0,3)"}, {1.5, "setWindowScale(0,1.5)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        host->setBackingScaleFactor(c.scale);
        EXPECT_EQ(gui.callsStartingWith("setWindowScale").back(), c.call);
        // Through the wrapper's own watch: exactly one report per posted change.
        gui.clearCalls();
        NSNotificationCenter::defaultCenter().postNotificationName(
            kNSWindowDidChangeBackingPropertiesNotification, host.get());
        EXPECT_EQ(gui.callsStartingWith("setWindowScale"), std::vector<std::string>{c.call});
        gui.clearCalls();
        wrapper->windowBackingChanged(nullptr);
        EXPECT_EQ(gui.callsStartingWith("setWindowScale"), std::vector<std::string>{c.call});
    }

    // Out of the window, its changes no longer reach the editor.
    wrapper->removeFromSuperview();
    gui.clearCalls();
    host->setBackingScaleFactor(2.0);
    wrapper->windowBackingChanged(nullptr);
    wrapper->viewResized(nullptr);
    EXPECT_TRUE(gui.callsStartingWith("setWindowScale").empty());
    EXPECT_EQ(wrapper->frame().size, (NSSize{0, 0}));
}

TEST_F(CocoaViewWrapperTest, DeletingTheUnitEndsTheEditorFirstAndLeavesAHarmlessView) {
    auto unit = std::make_unique<AuHostUnit>();
    auto wrapper = openEditor(*unit, &gui);
    host->contentView()->addSubview(wrapper.get());
    ASSERT_NE(wrapper->editorView(), nullptr);

    const int destroyedBefore = FakePluginKit::destroyed();
    int destroyedWhenEditorEnded = -1;
    gui.onCall = [&destroyedWhenEditorEnded](const std::string& call) {
        if (call == "destroy()")
            destroyedWhenEditorEnded = FakePluginKit::destroyed();
    };
    unit.reset();
    gui.onCall = nullptr;
    EXPECT_EQ(destroyedWhenEditorEnded, destroyedBefore); // the plug-in object was still there
    EXPECT_EQ(FakePluginKit::destroyed(), destroyedBefore + 1);

    EXPECT_EQ(wrapper->auWrapper(), nullptr);
    EXPECT_EQ(wrapper->toolkitViewCocoa(), nullptr);
    EXPECT_EQ(wrapper->editorView(), nullptr);
    EXPECT_TRUE(wrapper->subviews().empty());
    EXPECT_TRUE(isLive(wrapper.get()));
    EXPECT_EQ(wrapper->superview(), host->contentView());
    EXPECT_EQ(observations(), 0u);

    // Whatever the host does now reaches no editor.
    gui.clearCalls();
    wrapper->viewResized(nullptr);
    wrapper->windowBackingChanged(nullptr);
    host->setBackingScaleFactor(1.0);
    wrapper->removeFromSuperview();
    host->contentView()->addSubview(wrapper.get());
    wrapper->wrapperDeleted(nullptr);
    EXPECT_TRUE(gui.calls.empty());
    EXPECT_EQ(wrapper->frame().size, (NSSize{0, 0}));

    // Released by the host: off the list.
    Wrapper* const address = wrapper.get();
    wrapper->removeFromSuperview();
    wrapper.reset();
    EXPECT_FALSE(isLive(address));
}

TEST_F(CocoaViewWrapperTest, TwoInstancesEachAnswerOnlyForTheirOwnAdapter) {
    FakePluginGui secondGui;
    secondGui.windows[0] = gui.windows[0];
    auto first = std::make_unique<AuHostUnit>();
    AuHostUnit second;
    const auto firstWrapper = openEditor(*first, &gui);
    const auto secondWrapper = openEditor(second, &secondGui);
    ASSERT_TRUE(firstWrapper && secondWrapper);
    const auto other = NSWindow::windowWithNativeParent(headless->createHostWindow({800, 600}));
    host->contentView()->addSubview(firstWrapper.get());
    other->contentView()->addSubview(secondWrapper.get());
    EXPECT_EQ(gui.plugin, first->wrapper().plugin());
    EXPECT_EQ(secondGui.plugin, second.wrapper().plugin());
    EXPECT_NE(gui.plugin, secondGui.plugin);

    secondWrapper->wrapperDeleted(&first->wrapper());
    EXPECT_EQ(secondWrapper->auWrapper(), &second.wrapper());
    EXPECT_NE(secondWrapper->toolkitViewCocoa(), nullptr);
    EXPECT_FALSE(secondGui.destroyed);

    first.reset();
    EXPECT_TRUE(gui.destroyed);
    EXPECT_EQ(firstWrapper->toolkitViewCocoa(), nullptr);
    EXPECT_FALSE(secondGui.destroyed);
    EXPECT_EQ(secondWrapper->auWrapper(), &second.wrapper());
    ASSERT_NE(secondWrapper->editorView(), nullptr);
    EXPECT_EQ(secondWrapper->editorView()->window(), other.get());

    firstWrapper->removeFromSuperview();
    secondWrapper->removeFromSuperview();
}

TEST_F(CocoaViewWrapperTest, ReleasingTheWrapperEndsItsEditorAndLeavesTheList) {
    AuHostUnit unit;
    auto wrapper = openEditor(unit, &gui);
    ASSERT_TRUE(wrapper);
    host->contentView()->addSubview(wrapper.get());
    wrapper->removeFromSuperview();
    Wrapper* const address = wrapper.get();
    ASSERT_TRUE(isLive(address));
    wrapper.reset();
    EXPECT_TRUE(gui.destroyed);
    EXPECT_FALSE(isLive(address));
    EXPECT_EQ(observations(), 0u);
    // The adapter goes later without touching the released view.
}

TEST_F(CocoaViewWrapperTest, WithoutAnEditorObjectTheWrapperIsAnEmptyView) {
    AuHostUnit unit;
    const auto wrapper = openEditor(unit, nullptr);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->frame().size, (NSSize{0, 0}));
    ASSERT_NE(wrapper->toolkitViewCocoa(), nullptr);
    EXPECT_EQ(wrapper->toolkitViewCocoa()->gui, nullptr);
    host->contentView()->addSubview(wrapper.get());
    EXPECT_EQ(wrapper->editorView(), nullptr);
    EXPECT_EQ(wrapper->frame().size, (NSSize{0, 0}));
    EXPECT_EQ(observations(), 0u);
    wrapper->removeFromSuperview();
}

TEST_F(CocoaViewWrapperTest, AnEditorThatCannotBeMadeGivesNoViewAndLeavesNothingBehind) {
    AuHostUnit unit;
    const struct {
        const char* name;
        bool seamThrows;
        bool createThrows;
    } cases[] = {{"factory throws", true, false}, {"editor start throws", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePluginGui editor;
        seamThrows = c.seamThrows;
        if (c.createThrows)
            editor.onCall = [](const std::string& call) {
                if (call == "create()")
                    throw std::runtime_error("script failed");
            };
        const std::size_t liveBefore = Wrapper::liveViewWrappers().size();
        EXPECT_FALSE(openEditor(unit, &editor));
        EXPECT_EQ(Wrapper::liveViewWrappers().size(), liveBefore);
        // An editor that was made is ended again.
        EXPECT_EQ(editor.destroyed, c.createThrows);
        seamThrows = false;
        preparedGuis.clear();
    }
}

} // namespace

} // namespace ostrell_tarrow_reverb_vemo_cocoa_view_wrapper_test

#include "HeadlessFixture.h"

#include "platform/NSPasteboard.h"
#include "platform/appkit/CGDisplay.h"
#include "platform/appkit/CGEventTap.h"
#include "platform/appkit/MachTime.h"
#include "platform/appkit/NSCursor.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSWindow.h"
#include "platform/appkit/NSWorkspace.h"
#include "platform/appkit/ObjcObject.h"

#include <string>
#include <vector>

namespace services_test {

namespace {

using namespace platform;
using ServicesTest = halvo::test::HeadlessFixture;

TEST_F(ServicesTest, CursorsShowAndHide) {
    NSCursor::pointingHandCursor()->set();
    EXPECT_EQ(headless->shownCursor(), NSCursor::pointingHandCursor());
    NSCursor::hide();
    EXPECT_EQ(headless->shownCursor(), nullptr);
    EXPECT_TRUE(NSCursor::isHidden());
    NSCursor::IBeamCursor()->set();
    EXPECT_EQ(headless->shownCursor(), nullptr) << "a hidden pointer stays hidden";
    NSCursor::unhide();
    EXPECT_EQ(headless->shownCursor(), NSCursor::IBeamCursor());
    EXPECT_NE(NSCursor::arrowCursor(), NSCursor::crosshairCursor());

    auto rep = make<NSBitmapImageRep>(2, 2, 8, 4, true, false, 8, 32);
    rep->bitmapData()[0] = 255;
    auto image = make<NSImage>(NSSize{2, 2});
    image->addRepresentation(rep);
    auto custom = make<NSCursor>(image, NSPoint{1, 1});
    custom->set();
    EXPECT_EQ(headless->shownCursor(), custom.get());
    EXPECT_EQ(custom->image()->bitmap()->bitmapData()[0], 255) << "bytes R, G, B, A kept as given";
    NSCursor::arrowCursor()->set();
}

TEST_F(ServicesTest, WarpingAndPointerUseTopLeftDisplayCoordinates) {
    CGDisplay::warpMouseCursorPosition({100, 50});
    ASSERT_EQ(headless->warps().size(), 1u);
    EXPECT_EQ(NSEvent::mouseLocation(), (NSPoint{100, 1000})) << "1050-point screen";
    EXPECT_EQ(CGEvent::create()->location(), (CGPoint{100, 50}));
}

struct TapRecord {
    std::vector<std::uint64_t> flags;
};

CGEvent* recordTap(void*, int type, CGEvent* event, void* info) {
    EXPECT_EQ(type, kCGEventFlagsChanged);
    static_cast<TapRecord*>(info)->flags.push_back(event->flags());
    return event;
}

TEST_F(ServicesTest, EventTapSeesFlagChangesWithTheirOwnFlagsWhileEnabledAndScheduled) {
    EXPECT_FALSE(CGEventTap::create(0xFFFF, recordTap, nullptr)) << "only flags-changed taps";
    TapRecord record;
    auto tap = CGEventTap::create(1ull << 12, recordTap, &record);
    ASSERT_TRUE(tap);
    headless->injectFlagsChanged(nullptr, kNSEventModifierFlagShift);
    tap->addToRunLoop();
    headless->injectFlagsChanged(nullptr, kNSEventModifierFlagShift);
    tap->enable(true);
    headless->injectFlagsChanged(nullptr, kNSEventModifierFlagCommand);
    headless->injectFlagsChanged(nullptr, 0);
    tap->invalidate();
    headless->injectFlagsChanged(nullptr, kNSEventModifierFlagShift);
    EXPECT_EQ(record.flags, (std::vector<std::uint64_t>{kNSEventModifierFlagCommand, 0}));
}

TEST_F(ServicesTest, ClassRegistryMakesUniquelyNamedClassesWithMethods) {
    const auto makeClass = [] {
        for (;;) {
            const std::string name = "NSDraggingSourceHelper_" + std::to_string(mach_absolute_time());
            if (ObjcClass* cls = ObjcClass::allocateClassPair("NSObject", name, 0)) {
                ObjcClass::addMethod(
                    cls, "draggingSession:sourceOperationMaskForDraggingContext:",
                    [](ObjcObject*, void*, void*) -> std::intptr_t { return 1; }, "c@:@@");
                ObjcClass::registerClassPair(cls);
                return cls;
            }
        }
    };
    ObjcClass* first = makeClass();
    ObjcClass* second = makeClass();
    EXPECT_NE(first->name(), second->name());
    EXPECT_FALSE(ObjcClass::allocateClassPair("NSObject", first->name(), 0)) << "names stay taken";
    EXPECT_EQ(ObjcClass::lookUpClass(first->name()), first);
    auto source = ObjcClass::createInstance(second);
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->respondsToSelector("draggingSession:sourceOperationMaskForDraggingContext:"));
    EXPECT_EQ(source->send("draggingSession:sourceOperationMaskForDraggingContext:"), 1);
    EXPECT_EQ(source->send("unknown:"), 0);
    EXPECT_EQ(second->typesFor("draggingSession:sourceOperationMaskForDraggingContext:"), "c@:@@");
}

TEST(WorkspaceTest, OpensOnlyAbsoluteUrlsThroughAnArgumentVector) {
    std::vector<std::vector<std::string>> launched;
    auto& workspace = NSWorkspace::sharedWorkspace();
    workspace.setLauncher([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.com/a?b=c", true},
        {"mailto:someone@example.com", true},
        {"file:///tmp/x", true},
        {"example.com", false},
        {"", false},
        {"1http://x", false},
        {"http://a b", false},
        {"http:", false},
        {"ht_tp://x", false},
        {"https://x\n; rm -rf /", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workspace.openURL(c.url), c.opens) << c.url;
    ASSERT_EQ(launched.size(), 3u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://example.com/a?b=c"}));
    workspace.setLauncher(nullptr);
}

class DropView : public NSView {
  public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
    NSDragOperation draggingEntered(NSDraggingInfo* info) override { return note("enter", info); }
    NSDragOperation draggingUpdated(NSDraggingInfo* info) override { return note("update", info); }
    void draggingExited(NSDraggingInfo*) override { calls.push_back("exit"); }
    bool performDragOperation(NSDraggingInfo* info) override { return note("drop", info) != 0; }

    NSDragOperation note(const char* what, NSDraggingInfo* info) {
        calls.push_back(what);
        points.push_back(convertPointFromView(info->draggingLocation(), nullptr));
        const auto urls = info->draggingPasteboard().readFileURLs();
        files = urls.size();
        return kNSDragOperationCopy;
    }
    std::vector<std::string> calls;
    std::vector<NSPoint> points;
    std::size_t files = 0;
};

TEST_F(ServicesTest, DropsReachRegisteredViewsAndDragsAreRecorded) {
    auto window = make<NSWindow>(NSMakeRect(0, 0, 100, 100), 0, kNSBackingStoreBuffered, false);
    auto view = make<DropView>(NSMakeRect(0, 0, 100, 100));
    window->contentView()->addSubview(view.get());
    auto& board = NSPasteboard::pasteboardWithName(kNSPasteboardNameDrag);
    board.clearContents();
    board.writeFileURLs({NSURL::fileURLWithPath(*NSString::stringWithUTF8String("/a/x.wav")),
                         NSURL::fileURLWithPath(*NSString::stringWithUTF8String("/b/y.wav"))});
    EXPECT_EQ(headless->injectDragMove(window.get(), {10, 90}, board), kNSDragOperationNone)
        << "not registered";
    view->registerForDraggedTypes({kNSPasteboardTypeFileURL, kNSPasteboardTypeString});
    EXPECT_EQ(headless->injectDragMove(window.get(), {10, 90}, board), kNSDragOperationCopy);
    headless->injectDragMove(window.get(), {20, 80}, board);
    EXPECT_TRUE(headless->injectDrop(window.get(), {20, 80}, board));
    EXPECT_EQ(view->calls, (std::vector<std::string>{"enter", "update", "drop"}));
    EXPECT_EQ(view->points.front(), (NSPoint{10, 10}));
    EXPECT_EQ(view->files, 2u);
    view->unregisterDraggedTypes();
    EXPECT_EQ(headless->injectDragMove(window.get(), {10, 90}, board), kNSDragOperationNone);

    auto item = make<NSDraggingItem>(std::string("text"));
    item->setDraggingFrame(NSMakeRect(0, 0, 32, 16), make<NSImage>(NSSize{32, 16}));
    EXPECT_FALSE(view->beginDraggingSessionWithItems({}, nullptr, {})) << "nothing to drag";
    EXPECT_TRUE(view->beginDraggingSessionWithItems({item}, nullptr, {}));
    ASSERT_EQ(headless->drags().size(), 1u);
    EXPECT_EQ(headless->drags()[0].items[0]->imageComponents()->size(), (NSSize{32, 16}));
}

TEST(PasteboardTest, GeneralPasteboardJoinsTheSystemClipboard) {
    struct FakeClipboard final : NSPasteboard::SystemClipboard {
        std::vector<std::string> published;
        std::optional<std::string> foreign;
        void publish(const std::string& text) override { published.push_back(text); }
        std::optional<std::string> fetch() override { return foreign; }
    } clipboard;
    auto& general = NSPasteboard::generalPasteboard();
    general.setSystemClipboard(&clipboard);
    general.declareTypes({kNSPasteboardTypeString});
    general.setString("ours", kNSPasteboardTypeString);
    EXPECT_EQ(clipboard.published, std::vector<std::string>{"ours"});
    EXPECT_EQ(general.stringForType(kNSPasteboardTypeString), "ours");
    clipboard.foreign = "theirs";
    EXPECT_EQ(general.stringForType(kNSPasteboardTypeString), "theirs");
    general.setSystemClipboard(nullptr);
    EXPECT_EQ(general.stringForType(kNSPasteboardTypeString), "ours");
}

} // namespace
} // namespace services_test

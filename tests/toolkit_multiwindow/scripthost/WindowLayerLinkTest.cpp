// The link between the editor's scripts and the window layer ("os"), through the editor alone: a
// native that deletes the window layer and ends the editor, as a host deleting the view does, in
// the middle of a call. The window layer is a heap object, so AddressSanitizer fails any touch of
// it after that; the editor and its engine must stay whole until the call has returned.

#include "toolkit_multiwindow/scripthost/WindowLayerLink.h"
#include "tests/support/RecordingOSInterface.h"
#include "tests/toolkit_multiwindow/scripthost/PluginGuiSquirrelFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>

namespace Toolkit::test {
namespace window_layer_link_test {

const std::string kScript = "function setScaleFactor(s) {}\n"
                            "function init() {}\n"
                            "function afterClose(where) {\n"
                            "    print(where + \" before \" + os.getCursorX() + \"\\n\");\n"
                            "    closeView();\n"
                            "    var filler = array(64, \"kept\");\n"
                            "    print(where + \" filler \" + filler.len() + \"\\n\");\n"
                            "    print(where + \" after \" + os.getCursorX() + \"\\n\");\n"
                            "}\n"
                            "function tick() { afterClose(\"tick\"); }\n"
                            "function handOver(n) { afterClose(\"hand-over \" + n); }\n";

class WindowLayerLinkTest : public PluginGuiSquirrelFixture {
  protected:
    static WindowLayerLinkTest*& current() {
        static WindowLayerLinkTest* test = nullptr;
        return test;
    }

    void SetUp() override {
        PluginGuiSquirrelFixture::SetUp();
        current() = this;
        ASSERT_TRUE(gui->setScript(reinterpret_cast<const unsigned char*>(kScript.data()),
                                   static_cast<std::uint32_t>(kScript.size()), false));
        windowLayer = std::make_unique<halvo::test::RecordingOSInterface>();
        ASSERT_TRUE(gui->create(nullptr, windowLayer.get()));
        // closeView(): what a host deleting the view does: the window layer goes, the editor is ended.
        HSQUIRRELVM v = gui->engine();
        sq_pushroottable(v);
        sq_pushstring(v, "closeView", -1);
        sq_newclosure(
            v,
            [](HSQUIRRELVM) -> SQInteger {
                current()->windowLayer.reset();
                current()->gui->destroy();
                return 0;
            },
            0);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }
    void TearDown() override {
        current() = nullptr;
        PluginGuiSquirrelFixture::TearDown();
    }

    // Runs an entry into the script that closes the view inside; what the script printed.
    std::string closingInside(const std::function<void()>& entry) {
        testing::internal::CaptureStdout();
        entry();
        // The editor ended when the call returned.
        gui = nullptr;
        return testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<halvo::test::RecordingOSInterface> windowLayer;
};

TEST_F(WindowLayerLinkTest, AnEventThatClosesTheViewFindsTheWindowLayerCutAndTheEngineWhole) {
    const std::string out = closingInside([this] { gui->tick(); });
    EXPECT_NE(out.find("tick before 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tick filler 64\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("tick after"), std::string::npos) << out;
    EXPECT_NE(out.find(WindowLayerLink::kWindowGone), std::string::npos) << out;
}

TEST_F(WindowLayerLinkTest, ACallFromOutsideTheEventsWaitsLikeAnEvent) {
    std::string failure;
    PluginGuiSquirrel::OutsideCall outcome = PluginGuiSquirrel::OutsideCall::NotCalled;
    const std::string out = closingInside([&] {
        outcome = PluginGuiSquirrel::callFromOutside(
            gui->engine(), "handOver",
            [](HSQUIRRELVM v) -> SQInteger {
                sq_pushinteger(v, 7);
                return 1;
            },
            failure);
    });
    EXPECT_EQ(outcome, PluginGuiSquirrel::OutsideCall::Failed);
    EXPECT_NE(out.find("hand-over 7 filler 64\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("hand-over 7 after"), std::string::npos) << out;
    EXPECT_NE(failure.find(WindowLayerLink::kWindowGone), std::string::npos) << failure;
}

TEST_F(WindowLayerLinkTest, ACallFromOutsideSkipsAMissingFunctionAndAGivenUpArgument) {
    std::string failure;
    const auto none = [](HSQUIRRELVM) -> SQInteger { return 0; };
    EXPECT_EQ(PluginGuiSquirrel::callFromOutside(gui->engine(), "absent", none, failure),
              PluginGuiSquirrel::OutsideCall::NotCalled);
    EXPECT_EQ(PluginGuiSquirrel::callFromOutside(
                  gui->engine(), "handOver", [](HSQUIRRELVM) -> SQInteger { return -1; }, failure),
              PluginGuiSquirrel::OutsideCall::Failed);
    EXPECT_EQ(PluginGuiSquirrel::callFromOutside(nullptr, "handOver", none, failure),
              PluginGuiSquirrel::OutsideCall::NotCalled);
    EXPECT_NE(windowLayer, nullptr) << "nothing closed the view";
}

TEST_F(WindowLayerLinkTest, ACallFromOutsideWhoseArgumentsThrowFailsWithTheStackAsItWas) {
    HSQUIRRELVM v = gui->engine();
    const SQInteger top = sq_gettop(v);
    std::string failure;
    EXPECT_EQ(PluginGuiSquirrel::callFromOutside(
                  v, "handOver",
                  [](HSQUIRRELVM engine) -> SQInteger {
                      sq_pushinteger(engine, 7);
                      throw std::bad_alloc();
                  },
                  failure),
              PluginGuiSquirrel::OutsideCall::Failed);
    EXPECT_EQ(failure, "handOver: std::bad_alloc\n");
    EXPECT_EQ(sq_gettop(v), top);
    EXPECT_NE(windowLayer, nullptr) << "the script was not called";
}

} // namespace window_layer_link_test
} // namespace Toolkit::test

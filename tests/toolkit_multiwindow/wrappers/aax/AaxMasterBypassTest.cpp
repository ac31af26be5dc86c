// The plug-in's "bypass" is the host's master bypass: the editor's bypass changes, gestures and
// title refreshes reach the host under the master-bypass identifier.

#include "AaxTestHost.h"

#include "platform/aax/AAX_CString.h"
#include "platform/aax/AAX_IParameter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace aax_master_bypass_test {

using namespace halvo::test;
using namespace halvo::test::aax;

constexpr const char* kMasterBypass = "MasterBypassID";

struct BypassSession {
    BypassSession() {
        FakePluginKit::configure({});
        instance = std::make_unique<HostInstance>(*scan.effect(), *scan.effect()->Components().back(),
                                                  AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo);
        bypassIndex = instance->plugin().getParameterIndex("bypass");
    }

    Scan scan;
    std::unique_ptr<HostInstance> instance;
    int bypassIndex = -1;
};

TEST(AaxMasterBypass, EditorBypassGestureAndValueReachTheHostsMasterBypass) {
    BypassSession session;
    ASSERT_GE(session.bypassIndex, 0);
    auto& plugin = session.instance->plugin();
    HostController& controller = session.instance->controller;
    controller.clearRequests();

    plugin.setParameterEditing(session.bypassIndex, true);
    plugin.setParameterValue(session.bypassIndex, 1.0f);
    plugin.setParameterEditing(session.bypassIndex, false);

    const auto requests = controller.requests();
    ASSERT_EQ(requests.size(), 3u);
    const char* kinds[] = {"touch", "set", "release"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].kind, kinds[i]) << i;
        EXPECT_EQ(requests[i].id, kMasterBypass) << i;
    }
    EXPECT_EQ(requests[1].value, 1.0);
}

TEST(AaxMasterBypass, HostBypassIsNotEchoedBack) {
    BypassSession session;
    auto& plugin = session.instance->plugin();
    session.instance->controller.clearRequests();
    session.instance->automate(kMasterBypass, 1.0);
    EXPECT_EQ(plugin.getParameterValue(session.bypassIndex), 1.0f);
    session.instance->automate(kMasterBypass, 0.0);
    EXPECT_EQ(plugin.getParameterValue(session.bypassIndex), 0.0f);
    EXPECT_TRUE(session.instance->controller.requests().empty());
}

TEST(AaxMasterBypass, TitleRefreshReachesTheMasterBypass) {
    BypassSession session;
    auto& plugin = session.instance->plugin();
    plugin.setParameterName(session.bypassIndex, "Power");
    plugin.setParameterDefaultValue(session.bypassIndex, 1.0f);
    const std::int32_t indices[] = {session.bypassIndex};
    struct {
        std::uint32_t count;
        const std::int32_t* indices;
    } titles{1, indices};
    EXPECT_TRUE(session.instance->effect().notify(Toolkit::ParameterTitlesChanged, &titles));
    const AAX_IParameter* bypass =
        session.instance->effect().ParameterManager().GetParameterByID(kMasterBypass);
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->Name().StdString(), "Power");
    EXPECT_EQ(bypass->GetNormalizedDefaultValue(), 1.0);
    // The plug-in's own identifier is not a host parameter.
    EXPECT_EQ(session.instance->effect().ParameterManager().GetParameterByID("bypass"), nullptr);
}

} // namespace aax_master_bypass_test

// Links come and go on several threads, some in the middle of their own gestures, while another
// instance drives gestures of its own: every instance that stays must end up with no gesture open.

#include "reverb/InterPluginViewModel.h"

#include "../toolkit_multiwindow/TestPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace inter_plugin_view_model_stress_test {

namespace {

using halvo::tarrow::view_model::InterPluginViewModel;
using halvo::test::TestPlugin;

constexpr int kDryWet = TestPlugin::kLabel;
constexpr int kReverbTime = TestPlugin::kTime;

TEST(InterPluginViewModelStress, InstancesComingAndGoingLeaveNoGestureOpenOnTheOthers) {
    constexpr int kSteady = 3;
    constexpr int kChurners = 3;
    // Kept well below the parameter queue's 16384 cells: no audio thread drains it here.
    constexpr int kLifetimes = 300;
    constexpr int kDriverGestures = 600;

    // Plug-ins are made here; only their links are made and destroyed on the other threads.
    std::vector<halvo::test::PluginPtr> steadyPlugins, churnPlugins;
    std::vector<std::unique_ptr<InterPluginViewModel>> steadyLinks;
    for (int i = 0; i < kSteady; ++i) {
        steadyPlugins.push_back(halvo::test::makeTestPlugin());
        steadyLinks.push_back(
            std::make_unique<InterPluginViewModel>(steadyPlugins.back().get(), kDryWet, kReverbTime));
    }
    for (int i = 0; i < kChurners; ++i)
        churnPlugins.push_back(halvo::test::makeTestPlugin());

    std::atomic<int> churnersLeft{kChurners};
    std::vector<std::thread> threads;
    for (int c = 0; c < kChurners; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < kLifetimes; ++i) {
                InterPluginViewModel link(churnPlugins[static_cast<std::size_t>(c)].get(), kDryWet,
                                          kReverbTime);
                const bool reverb = (i + c) % 2 == 0;
                auto setEditing = reverb ? &InterPluginViewModel::setReverbTailTimeEditing
                                         : &InterPluginViewModel::setDryWetEditing;
                (link.*setEditing)(true);
                (reverb ? link.setReverbTailTimeValue(0.1f * static_cast<float>(i % 10))
                        : link.setDryWetValue(0.1f * static_cast<float>(i % 10)));
                if (i % 3 == 0)
                    (link.*setEditing)(false); // otherwise the link dies mid-gesture
            }
            churnersLeft.fetch_sub(1);
        });
    threads.emplace_back([&] {
        InterPluginViewModel& driver = *steadyLinks[0];
        // At least kDriverGestures, on while churners run, and bounded so that the queue never fills.
        for (int i = 0; i < 4 * kDriverGestures && (i < kDriverGestures || churnersLeft.load() > 0); ++i) {
            driver.setDryWetEditing(true);
            driver.setDryWetValue(0.05f * static_cast<float>(i % 20));
            driver.setDryWetEditing(false);
        }
    });
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < kSteady; ++i) {
        auto& plugin = *steadyPlugins[static_cast<std::size_t>(i)];
        EXPECT_FALSE(plugin.isParameterEditing(kDryWet)) << "instance " << i;
        EXPECT_FALSE(plugin.isParameterEditing(kReverbTime)) << "instance " << i;
        for (int index : {kDryWet, kReverbTime}) {
            EXPECT_GE(plugin.getParameterValue(index), 0.0f);
            EXPECT_LE(plugin.getParameterValue(index), 1.0f);
        }
    }
    steadyLinks.clear();
}

} // namespace

} // namespace inter_plugin_view_model_stress_test

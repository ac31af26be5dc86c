// An equaliser band's edit gesture from a host thread (a host's own controls, a control surface)
// that spans a change of the listening position: the host thread is held inside the gesture's
// begin notification while the editor moves to another position, so the new position is bound
// while a notification runs on another thread. The gesture's value is set and the gesture ended
// after the new position is current, so that position must keep it.

#include "PluginTestSupport.h"

#include "platform/DispatchQueue.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "toolkit_multiwindow/PluginObserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace halvo::test {
namespace equalizer_host_gesture_test {
namespace {

namespace model = tarrow::model;
using tarrow::PluginParameters;

constexpr int kBandOneGain = PluginParameters::eqBandIndex(1, PluginParameters::kEqBandGain);
constexpr float kGestureValue = 3.0f;
// Only a safety net against a hang: every wait is ended by the other thread's signal.
constexpr auto kHangGuard = std::chrono::seconds(30);

// Holds the first thread that begins a gesture on `parameter` inside that notification until
// released.
class GestureBeginHolder : public Toolkit::PluginObserver {
  public:
    GestureBeginHolder(AudioPluginBase& plugin, int parameter) : plugin(plugin), parameter(parameter) {
        plugin.addObserver(this, Toolkit::ParameterEditChanged);
    }
    ~GestureBeginHolder() override { plugin.removeObserver(this, -1); }
    GestureBeginHolder(const GestureBeginHolder&) = delete;
    GestureBeginHolder& operator=(const GestureBeginHolder&) = delete;

    bool notify(int what, void* data) override {
        if (what != Toolkit::ParameterEditChanged || *static_cast<int*>(data) != parameter ||
            !plugin.isParameterEditing(parameter))
            return false;
        std::unique_lock lock(mutex);
        if (held)
            return false;
        held = true;
        changed.notify_all();
        changed.wait_for(lock, kHangGuard, [this] { return released; });
        return false;
    }

    bool waitUntilHeld() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kHangGuard, [this] { return held; });
    }

    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

  private:
    AudioPluginBase& plugin;
    const int parameter;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
};

class EqualizerHostGestureTest : public PluginFolderTest {
  protected:
    void SetUp() override { installPreset(); }
};

TEST_F(EqualizerHostGestureTest, AGestureEndingOnAHostThreadAfterAPositionChangeIsStoredThere) {
    const PluginPointer plugin = makePlugin();
    auto& positions = reverb(*plugin).getImpulseViewModel();
    const ValueTree& list = positions.getTree();
    const int next = model::readCurrentPositionIndex(list) == 0 ? 1 : 0;
    ASSERT_NE(model::getEqBandGain(model::getPosition(list, next), 1), kGestureValue);

    GestureBeginHolder holder(*plugin, kBandOneGain);
    std::thread host([&] {
        plugin->setParameterEditing(kBandOneGain, true);
        plugin->setParameterMappedValue(kBandOneGain, kGestureValue);
        plugin->setParameterEditing(kBandOneGain, false);
    });
    const bool held = holder.waitUntilHeld();
    if (held) {
        EXPECT_TRUE(positions.setCurrentPositionIndex(next));
    }
    holder.release();
    host.join();
    ASSERT_TRUE(held);
    while (platform::drainMainQueue() != 0) {
    }

    ASSERT_EQ(model::readCurrentPositionIndex(list), next);
    EXPECT_EQ(plugin->getParameterMappedValue(kBandOneGain), kGestureValue);
    EXPECT_NEAR(model::getEqBandGain(model::getPosition(list, next), 1), kGestureValue, 1e-6);
}

} // namespace
} // namespace equalizer_host_gesture_test
} // namespace halvo::test

#include "reverb/InterPluginViewModel.h"

#include "../toolkit_multiwindow/RecordingObserver.h"
#include "../toolkit_multiwindow/TestPlugin.h"
#include "common/utils/InterPluginCommunicator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace inter_plugin_view_model_test {

namespace {

using halvo::common::utils::InterPluginCommunicator;
using halvo::tarrow::view_model::InterPluginViewModel;
using halvo::test::TestPlugin;

// Values are normalised floats moved by float deltas.
constexpr float kTolerance = 1e-6f;

// The test plug-in's "label" (0 to 1) and "time" (0.9 s to 3.6 s) stand in for "dryWet" and
// "reverbTime".
constexpr int kDryWet = TestPlugin::kLabel;
constexpr int kReverbTime = TestPlugin::kTime;

// One plug-in with its link, as the reverb's init makes them.
struct Instance {
    Instance() : plugin(halvo::test::makeTestPlugin()) {
        plugin->addObserver(&observer, Toolkit::ParameterEditChanged);
        link();
    }
    ~Instance() {
        model.reset();
        plugin->removeObserver(&observer, -1);
    }
    void link() { model = std::make_unique<InterPluginViewModel>(plugin.get(), kDryWet, kReverbTime); }

    halvo::test::PluginPtr plugin;
    halvo::test::RecordingObserver observer;
    std::unique_ptr<InterPluginViewModel> model;
};

// The two linked parameters, driven the same way.
struct LinkedParameter {
    const char* name;
    int index;
    void (InterPluginViewModel::*setEditing)(bool);
    void (InterPluginViewModel::*setValue)(float);
};

const LinkedParameter kLinked[] = {
    {"dryWet", kDryWet, &InterPluginViewModel::setDryWetEditing, &InterPluginViewModel::setDryWetValue},
    {"reverbTime", kReverbTime, &InterPluginViewModel::setReverbTailTimeEditing,
     &InterPluginViewModel::setReverbTailTimeValue},
};

class InterPluginViewModelLink : public ::testing::TestWithParam<LinkedParameter> {
  protected:
    void begin(Instance& sender) { (sender.model.get()->*GetParam().setEditing)(true); }
    void end(Instance& sender) { (sender.model.get()->*GetParam().setEditing)(false); }
    void move(Instance& sender, float value) { (sender.model.get()->*GetParam().setValue)(value); }
    float value(Instance& instance) { return instance.plugin->getParameterValue(GetParam().index); }
    void set(Instance& instance, float normalised) {
        instance.plugin->setParameterValue(GetParam().index, normalised);
    }
    bool editing(Instance& instance) { return instance.plugin->isParameterEditing(GetParam().index); }
};

TEST_P(InterPluginViewModelLink, OneInstanceEndsAtTheValueWithOneBeginAndOneEnd) {
    Instance a;
    begin(a);
    EXPECT_TRUE(editing(a));
    move(a, 0.7f);
    end(a);
    EXPECT_NEAR(value(a), 0.7f, kTolerance);
    EXPECT_FALSE(editing(a));
    EXPECT_EQ(a.observer.count(Toolkit::ParameterEditChanged), 2);
}

TEST_P(InterPluginViewModelLink, EveryInstanceMovesByTheSendersDeltaFromItsOwnStart) {
    struct Case {
        std::array<float, 3> starts; // sender first
        float sent;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {{0.5f, 0.3f, 0.8f}, 0.6f, {0.6f, 0.4f, 0.9f}},
        {{0.5f, 0.95f, 0.1f}, 0.7f, {0.7f, 1.0f, 0.3f}},  // clamped above
        {{0.5f, 0.2f, 0.45f}, 0.1f, {0.1f, 0.0f, 0.05f}}, // clamped below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        Instance instances[3];
        for (int i = 0; i < 3; ++i)
            set(instances[i], c.starts[i]);
        begin(instances[0]);
        for (auto& instance : instances)
            EXPECT_TRUE(editing(instance));
        move(instances[0], (c.starts[0] + c.sent) / 2.0f); // an intermediate position first
        move(instances[0], c.sent);
        end(instances[0]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(value(instances[i]), c.expected[i], kTolerance) << "instance " << i;
            EXPECT_FALSE(editing(instances[i]));
            EXPECT_EQ(instances[i].observer.count(Toolkit::ParameterEditChanged), 2) << "instance " << i;
        }
    }
}

TEST_P(InterPluginViewModelLink, AnyInstanceCanLeadTheNextGesture) {
    Instance a, b;
    set(a, 0.5f);
    set(b, 0.3f);
    begin(a);
    move(a, 0.6f);
    end(a);
    begin(b);
    move(b, 0.2f);
    end(b);
    EXPECT_NEAR(value(a), 0.4f, kTolerance);
    EXPECT_NEAR(value(b), 0.2f, kTolerance);
}

TEST_P(InterPluginViewModelLink, AnInstanceLinkedMidGestureMovesFromZeroUntilTheNextBegin) {
    Instance a;
    set(a, 0.5f);
    begin(a);
    Instance late;
    set(late, 0.9f);
    move(a, 0.6f);
    EXPECT_NEAR(value(late), 0.1f, kTolerance); // 0.0 + (0.6 - 0.5)
    EXPECT_FALSE(editing(late));
    end(a); // an end without its begin leaves the count at 0
    EXPECT_FALSE(editing(late));
    EXPECT_EQ(late.observer.count(Toolkit::ParameterEditChanged), 0);
}

TEST_P(InterPluginViewModelLink, AValueWithoutAnyBeginIsRelativeToZero) {
    Instance a, b;
    set(a, 0.5f);
    set(b, 0.2f);
    move(a, 0.4f);
    EXPECT_NEAR(value(a), 0.4f, kTolerance);
    EXPECT_NEAR(value(b), 0.4f, kTolerance);
}

TEST_P(InterPluginViewModelLink, ADestroyedLinkIsNoLongerReached) {
    Instance a, b;
    set(a, 0.5f);
    set(b, 0.3f);
    b.model.reset();
    begin(a);
    move(a, 0.6f);
    end(a);
    EXPECT_NEAR(value(b), 0.3f, kTolerance);
    EXPECT_FALSE(editing(b));
    EXPECT_EQ(b.observer.count(Toolkit::ParameterEditChanged), 0);
}

TEST_P(InterPluginViewModelLink, ALinkDestroyedMidGestureEndsTheGesturesItBegan) {
    Instance a, b, c;
    begin(a);
    begin(a); // nested, as two controls of one editor could
    move(a, 0.4f);
    ASSERT_TRUE(editing(b));
    ASSERT_TRUE(editing(c));
    a.model.reset();
    for (Instance* other : {&b, &c}) {
        EXPECT_FALSE(editing(*other));
        EXPECT_EQ(other->observer.count(Toolkit::ParameterEditChanged), 2);
    }
    // The gesture's own plug-in is not called: in the reverb it is being torn down by then.
    EXPECT_TRUE(editing(a));
}

TEST_P(InterPluginViewModelLink, AnEndedGestureLeavesNothingForTheDestructor) {
    Instance a, b;
    begin(a);
    end(a);
    end(a);   // an extra end cannot owe anything either
    begin(b); // b's own gesture stays open
    a.model.reset();
    EXPECT_TRUE(editing(b));
    EXPECT_EQ(b.observer.count(Toolkit::ParameterEditChanged), 3);
}

INSTANTIATE_TEST_SUITE_P(Parameters, InterPluginViewModelLink, ::testing::ValuesIn(kLinked),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InterPluginViewModel, TheTwoParametersAreLinkedIndependently) {
    Instance a, b;
    a.plugin->setParameterValue(kDryWet, 0.5f);
    a.plugin->setParameterValue(kReverbTime, 0.5f);
    b.plugin->setParameterValue(kDryWet, 0.2f);
    b.plugin->setParameterValue(kReverbTime, 0.8f);
    a.model->setDryWetEditing(true);
    a.model->setReverbTailTimeEditing(true);
    a.model->setDryWetValue(0.6f);
    a.model->setReverbTailTimeValue(0.3f);
    a.model->setDryWetEditing(false);
    EXPECT_FALSE(b.plugin->isParameterEditing(kDryWet));
    EXPECT_TRUE(b.plugin->isParameterEditing(kReverbTime));
    a.model->setReverbTailTimeEditing(false);
    EXPECT_NEAR(b.plugin->getParameterValue(kDryWet), 0.3f, kTolerance);
    EXPECT_NEAR(b.plugin->getParameterValue(kReverbTime), 0.6f, kTolerance);
}

TEST(InterPluginViewModel, UnknownCodesAreIgnored) {
    Instance a, b;
    b.plugin->setParameterValue(kDryWet, 0.3f);
    a.model->setDryWetEditing(true);
    b.observer.clear();
    float delta = 0.5f;
    for (std::uint32_t code : {4u, 7u, 0xFFFFFFFFu}) {
        InterPluginCommunicator::getInstance()->broadcast(code, a.model.get(), &delta);
        b.model->onInterPluginNotification(code, nullptr, &delta);
    }
    EXPECT_NEAR(b.plugin->getParameterValue(kDryWet), 0.3f, kTolerance);
    EXPECT_NEAR(b.plugin->getParameterValue(kReverbTime), b.plugin->getParameterDefaultValue(kReverbTime),
                kTolerance);
    EXPECT_TRUE(b.observer.received().empty());
    a.model->setDryWetEditing(false);
}

TEST(InterPluginViewModel, EveryInstanceJoinsTheOneProcessWideSet) {
    const auto communicator = InterPluginCommunicator::getInstance();
    const std::size_t before = communicator->getListenerCount();
    {
        Instance a, b, c;
        EXPECT_EQ(communicator->getListenerCount(), before + 3);
        b.model.reset();
        EXPECT_EQ(communicator->getListenerCount(), before + 2);
        b.link(); // a replaced link registers anew
        EXPECT_EQ(communicator->getListenerCount(), before + 3);
    }
    EXPECT_EQ(communicator->getListenerCount(), before);
}

// The reverb owns its link as a member, so the link dies after the final class has torn down the
// parameters: its destructor must end the others' gestures without calling its own plug-in.
class LinkedPlugin : public TestPlugin {
  public:
    void init() override {
        TestPlugin::init();
        link = std::make_unique<InterPluginViewModel>(this, kDryWet, kReverbTime);
    }
    std::unique_ptr<InterPluginViewModel> link;
};

TEST(InterPluginViewModel, APlugInDestroyedMidGestureLeavesNoGestureOpenElsewhere) {
    auto* owner = new AudioPluginFinal<LinkedPlugin>();
    owner->init();
    Instance other;
    owner->link->setReverbTailTimeEditing(true);
    owner->link->setReverbTailTimeValue(0.9f);
    ASSERT_TRUE(other.plugin->isParameterEditing(kReverbTime));
    owner->destroy();
    EXPECT_FALSE(other.plugin->isParameterEditing(kReverbTime));
    EXPECT_EQ(other.observer.count(Toolkit::ParameterEditChanged), 2);
}

} // namespace

} // namespace inter_plugin_view_model_test

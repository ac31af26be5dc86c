// Host automation on the audio thread while the main thread binds, moves and drops gesture-mode
// attachments, ends edit gestures and writes the data model. Automation notifies on the audio
// thread; the data model must only ever change on the main thread, at the end of a gesture or by
// its own writes, and only to values somebody gave the parameter or the model.

#include "value/ValueParameterAttachment.h"

#include "../toolkit_multiwindow/TestPlugin.h"

#include "platform/GuiThread.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "value/ValueTree.h"
#include "value/ValueVariant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace value_parameter_attachment_stress_test {

namespace {

using halvo::DoubleParameterAttachment;
using halvo::ValueTree;
using halvo::ValueVariant;
using halvo::test::makeTestPlugin;
using halvo::test::TestPlugin;

// Another observer of code 2, as an adapter is: keeps the audio thread inside the observer table
// while the main thread registers and unregisters.
struct CountingObserver : Toolkit::PluginObserver {
    std::atomic<long> calls{0};
    bool notify(int, void*) override {
        calls.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
};

// Watches the data model: which thread changed it, and whether the main thread allowed it then.
struct ModelWatch : ValueTree::Listener {
    std::thread::id mainThread = std::this_thread::get_id();
    bool changeExpected = false; // main thread only
    int changes = 0;
    int offThreadChanges = 0;
    int unexpectedChanges = 0;
    int foreignValues = 0;
    std::set<double> allowed;

    void valueTreePropertyChanged(ValueTree& tree, const std::string& name) override {
        if (std::this_thread::get_id() != mainThread) {
            ++offThreadChanges; // counted only; nothing else is touched off the main thread
            return;
        }
        ++changes;
        if (!changeExpected)
            ++unexpectedChanges;
        const ValueVariant value = tree.getProperty(name);
        if (!std::holds_alternative<double>(value) || !allowed.contains(std::get<double>(value)))
            ++foreignValues;
    }
};

TEST(ValueParameterAttachmentStress, AutomationOnTheAudioThreadNeverReachesTheDataModel) {
    Toolkit::setGuiThread();
    auto plugin = makeTestPlugin(); // not started: blocks pass through and drain the parameter queue
    CountingObserver adapter;
    plugin->addObserver(&adapter, Toolkit::ParameterValueChanged);

    const int parameters[] = {TestPlugin::kGain, TestPlugin::kLevel, TestPlugin::kTime};
    const float automation[] = {0.95f, 1.1f, 1.3f, 1.7f};
    const float gestures[] = {1.2f, 1.4f, 2.0f};
    const double modelWrites[] = {1.5, 1.6};
    constexpr double kInitial = 1.0; // inside every range used

    ValueTree model("band");
    ModelWatch watch;
    watch.allowed.insert(kInitial);
    for (const float value : automation)
        watch.allowed.insert(value);
    for (const float value : gestures)
        watch.allowed.insert(value);
    for (const double value : modelWrites) {
        watch.allowed.insert(value);
        watch.allowed.insert(static_cast<float>(value)); // written by the model, read back through a gesture
    }
    model.addListener(&watch);

    constexpr int kPerParameter = 5;
    const auto propertyName = [](int parameter, int copy) {
        // Appended piecewise: g++ 12 warns falsely about "p" + std::to_string(...) at -O3.
        std::string name = std::to_string(parameter);
        name += '_';
        name += std::to_string(copy);
        return name;
    };
    const auto bindAll = [&](std::vector<DoubleParameterAttachment>& attachments) {
        for (const int parameter : parameters) {
            for (int copy = 0; copy < kPerParameter; ++copy) {
                const std::string name = propertyName(parameter, copy);
                watch.changeExpected = true;
                model.setProperty(name, kInitial);
                watch.changeExpected = false;
                // Growing from empty: every reallocation moves the attachments bound so far.
                halvo::emplaceDoubleAttachment(attachments, plugin.get(), parameter,
                                               model.makePropertyValue(name), true);
            }
        }
    };

    std::atomic<bool> done{false};
    std::thread audio([&] {
        constexpr int kFrames = 64;
        std::vector<float> in0(kFrames, 1.0f), in1(kFrames, 1.0f), out0(kFrames), out1(kFrames);
        float* inputs[] = {in0.data(), in1.data()};
        float* outputs[] = {out0.data(), out1.data()};
        std::minstd_rand random(1);
        while (!done.load()) {
            for (const int parameter : parameters)
                plugin->setParameterMappedValue(parameter, automation[random() % std::size(automation)]);
            plugin->process(inputs, outputs, kFrames);
        }
    });

    constexpr int kRounds = 150;
    constexpr int kGesturesPerRound = 12;
    std::minstd_rand random(2);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<DoubleParameterAttachment> attachments;
        bindAll(attachments);
        for (int i = 0; i < kGesturesPerRound; ++i) {
            const int parameter = parameters[random() % std::size(parameters)];
            plugin->setParameterEditing(parameter, true);
            plugin->setParameterMappedValue(parameter, gestures[random() % std::size(gestures)]);
            watch.changeExpected = true;
            plugin->setParameterEditing(parameter, false);
            if (i % 4 == 0) // the data model moves, and the parameters follow it
                model.setProperty(propertyName(parameter, static_cast<int>(random() % kPerParameter)),
                                  modelWrites[random() % std::size(modelWrites)]);
            watch.changeExpected = false;
        }
        attachments.clear(); // while the audio thread is notifying
    }
    done = true;
    audio.join();

    EXPECT_EQ(watch.offThreadChanges, 0);
    EXPECT_EQ(watch.unexpectedChanges, 0);
    EXPECT_EQ(watch.foreignValues, 0);
    EXPECT_GT(watch.changes, 0);
    EXPECT_GT(adapter.calls.load(), 0);

    // Quiet again: the next gesture end reaches every attachment, registrations deferred while the
    // audio thread was busy included.
    std::vector<DoubleParameterAttachment> attachments;
    bindAll(attachments);
    for (const int parameter : parameters) {
        plugin->setParameterMappedValue(parameter, automation[0]);
        watch.changeExpected = true;
        plugin->setParameterEditing(parameter, true);
        plugin->setParameterEditing(parameter, false);
        watch.changeExpected = false;
        for (int copy = 0; copy < kPerParameter; ++copy)
            EXPECT_EQ(model.getProperty(propertyName(parameter, copy)),
                      ValueVariant(static_cast<double>(automation[0])));
    }
    plugin->removeObserver(&adapter, Toolkit::ParameterValueChanged);
    plugin.reset(); // PluginDestroyed reaches the attachments still bound
    watch.changeExpected = true;
    model.setProperty(propertyName(parameters[0], 0), 1.5); // must not reach the freed plug-in
    watch.changeExpected = false;
    attachments.clear();
}

} // namespace

} // namespace value_parameter_attachment_stress_test

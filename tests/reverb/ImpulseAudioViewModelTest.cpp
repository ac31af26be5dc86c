/*
 * Checks how the view model turns the current position of a position-list tree, together with the
 * plug-in's width and reverb-time parameters, into one description and a live gain for an impulse
 * engine. The fixture builds a three-parameter plug-in, a pack, an engine over that pack and then
 * the view model, whose engine tap records every description into `sent` and every gain into
 * `gains`. Tests edit the tree, end gestures, call prepare and then count what arrived.
 * Table-driven suites cover which tree edits are sent under each "presetCreation" setting, the row
 * gains of the width, and tree values of the wrong kind. Teardown resets the view model before it
 * destroys the plug-in.
 */
#include "reverb/ImpulseAudioViewModel.h"

#include "ImpulseAudioProcessorFixture.h"
#include "platform/DispatchQueue.h"
#include "reverb/HallReverbTime.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionBuilder.h"
#include "reverb/PositionList.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/LinearParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicParameterFormat.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace impulse_audio_view_model_test {

namespace {

using halvo::ValueTree;
using halvo::tarrow::audioprocessor::ImpulseAudioProcessor;
using halvo::tarrow::audioviewmodel::ImpulseAudioViewModel;
using DTO = ImpulseAudioViewModel::PositionProcessorDTO;
using Matrix = ImpulseAudioViewModel::Matrix;
namespace model = halvo::tarrow::model;

// Row gains are computed in single precision and applied to doubles.
constexpr double kGainTolerance = 1e-6;

// The reverb's "width" (plain 0 to 2, neutral 1) and "reverbTime" (plain 0.9 s to 3.6 s) and
// nothing else: the view model needs only these two and the observer table.
class WidthTimePlugin : public AudioPluginBase {
  public:
    // The view model is built with kWidth and kReverbTime as its parameter indices. kOther exists
    // only so that a gesture ending on a parameter it does not watch can be shown to send nothing.
    enum Index { kWidth = 0, kReverbTime = 1, kOther = 2 };

    // None of the identity values below is read by any test here.
    std::uint32_t getPluginCode() override { return 0x74737476; }
    std::uint32_t getManufacturerCode() override { return 0x484c564f; }
    std::uint32_t getVersion() override { return 0x00010000; }
    const char* getProductText() override { return "Width Time Plugin"; }
    const char* getManufacturerText() override { return "HALVO"; }
    const char* getVersionText() override { return "1.0.0"; }
    bool isInstrument() override { return false; }

    // Width is linear from 0 to 2 with default 1, reverb time is logarithmic from 0.9 to 3.6 s
    // with default 1.8, and other is linear from 0 to 1. ConstructionSendsNothing shows that the
    // reverb time is read when the view model is built, while the width stays 0 until the first
    // refresh.
    void init() override {
        using Format = Toolkit::PluginUtility;
        addParameter(
            "width", "Width",
            std::make_shared<Format::LinearParameterFormat>(0.0f, 2.0f, 2, true, false, std::string()),
            nullptr, nullptr, 1.0f, true, -1);
        addParameter("reverbTime", "Reverb Time",
                     std::make_shared<Format::LogarithmicParameterFormat>(0.9f, 3.6f, 2, false, false, "s"),
                     nullptr, nullptr, 1.8f, true, -1);
        addParameter(
            "other", "Other",
            std::make_shared<Format::LinearParameterFormat>(0.0f, 1.0f, 2, true, false, std::string()),
            nullptr, nullptr, 0.0f, true, -1);
    }
};

using FinalPlugin = AudioPluginFinal<WidthTimePlugin>;

// Distinct cells so that scaled, zeroed and kept rows can be told apart.
double storedCell(std::size_t row, std::size_t column, int position) {
    // Row r adds 0.01 times (r + 1), column c adds 0.0001 times c, and the position adds 0.1 times
    // p. Row 5, column 3 at position 0 gives 0.06 + 0.0003 = 0.0603. With 51 columns the column
    // term stays below 0.005, so no two cells of one matrix are equal.
    return 0.01 * static_cast<double>(row + 1) + 0.0001 * static_cast<double>(column) + 0.1 * position;
}

// Sized kNumMicrophones by kNumSpeakerColumns. The tests compare it with 9 by 51 matrices, so
// those are the sizes here.
Matrix storedMatrix(int position) {
    Matrix matrix(model::kNumMicrophones, std::vector<double>(model::kNumSpeakerColumns));
    for (std::size_t r = 0; r < matrix.size(); ++r)
        for (std::size_t c = 0; c < matrix[r].size(); ++c)
            matrix[r][c] = storedCell(r, c, position);
    return matrix;
}

// A data model with `count` placed positions (pack positions 0 .. count - 1).
struct DataModel {
    // Each position gets two strips, keyed by bits 1 and 2, and both are placed at pack index p
    // with the wet matrix storedMatrix(p). Position gains rise as 0.5, 0.75, 1.0. No current index
    // is written, and the tests show that position 0 is then taken as current.
    explicit DataModel(int count) {
        list = model::ensurePositionList(root);
        for (int p = 0; p < count; ++p) {
            model::appendPosition(list);
            for (const std::uint64_t bit : {1u, 2u}) {
                ValueTree strip = channel(p, bit);
                model::setPositionIndex(strip, p);
                model::setMatrix(strip, model::ids::kWetGainMatrix, storedMatrix(p));
            }
            model::setGain(position(p), 0.5 + 0.25 * p);
        }
    }
    ValueTree position(int p) const { return model::getPosition(list, p); }
    ValueTree channel(int p, std::uint64_t bit) const { return model::getChannel(position(p), bit); }

    // setDataModel receives `list`, the position list under this root, not the root itself.
    ValueTree root{model::ids::kDataModel};
    ValueTree list;
};

class ImpulseAudioViewModelTest : public halvo::test::ImpulseAudioProcessorFixture {
  protected:
    // The parameters must exist before the view model is built, because it reads the reverb time
    // (1.8 s) at construction.
    ImpulseAudioViewModelTest() {
        plugin->init();
        makeViewModel();
    }
    // The view model goes first, while the plug-in still lives. `plugin` is null when a test has
    // already destroyed it.
    ~ImpulseAudioViewModelTest() override {
        viewModel.reset();
        if (plugin != nullptr)
            plugin->destroy();
    }

    // The query lambda reads `presetCreation` on every call, so a test can flip it between edits.
    // Without the tap, descriptions reach the real engine; TheRealEngineBuildsWhatIsSent relies on
    // this.
    void makeViewModel(bool withTap = true) {
        viewModel = std::make_unique<ImpulseAudioViewModel>(&engine, plugin, WidthTimePlugin::kWidth,
                                                            WidthTimePlugin::kReverbTime,
                                                            [this] { return presetCreation; });
        if (withTap)
            viewModel->setEngineTap({[this](const DTO& dto) { sent.push_back(dto); },
                                     [this](float gain) { gains.push_back(gain); }});
    }

    // One whole gesture that ends on `plain`.
    void gesture(int index, float plain) {
        // Begin, move, end, in that order: the view model acts only on the end of a gesture.
        plugin->setParameterEditing(index, true);
        plugin->setParameterMappedValue(index, plain);
        plugin->setParameterEditing(index, false);
    }

    // Output is always stereo with a block size of 512. Only the input mask and the rate vary
    // between calls.
    void prepareStereo(double rate, std::uint64_t inputMask = Toolkit::SpeakerLayout::Stereo) {
        viewModel->prepare(inputMask, Toolkit::SpeakerLayout::Stereo, 512, loader, deleter, rate);
    }

    // Declaration order matters: the engine is built over `pack.pack`, so the pack has to come
    // first. The plug-in is owned raw and freed by destroy() in the destructor.
    halvo::test::LoadedPack pack{halvo::test::completeWriter(3).write()};
    ImpulseAudioProcessor engine{pack.pack};
    FinalPlugin* plugin = new FinalPlugin();
    bool presetCreation = false;
    std::vector<DTO> sent;
    std::vector<float> gains;
    std::unique_ptr<ImpulseAudioViewModel> viewModel;
};

// No description, no gain and no engine set-up until a data model or prepare arrives. The width
// reads 0 until the first refresh, while the reverb time already holds the parameter's 1.8.
TEST_F(ImpulseAudioViewModelTest, ConstructionSendsNothing) {
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(gains.empty());
    EXPECT_EQ(engine.getFadedProcessor(), nullptr);
    EXPECT_EQ(viewModel->getWidth(), 0.0f);
    EXPECT_EQ(viewModel->getReverbTime(), 1.8f);
}

// One description and one gain per call: the gain 0.5 is position 0's stored gain.
TEST_F(ImpulseAudioViewModelTest, SetDataModelSendsTheCurrentPositionAndItsGain) {
    DataModel data(2);
    viewModel->setDataModel(data.list);

    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_EQ(gains[0], 0.5f);
    const DTO& dto = sent[0];
    EXPECT_EQ(viewModel->getWidth(), 0.5f); // plain 1 is the neutral width
    // The time stretch is the reverb time divided by the hall reverb time.
    EXPECT_EQ(dto.timeStretch, 1.0);        // 1.8 s / 1.8 exactly
    ASSERT_EQ(dto.channels.size(), 2u);
    for (const auto& channel : dto.channels) {
        EXPECT_EQ(channel.positionIndex, 0);
        EXPECT_EQ(channel.angle, 0);
        EXPECT_EQ(channel.wetGainMatrix, storedMatrix(0)); // neutral width leaves it untouched
        // Neither the pack nor DataModel sets a delay matrix, so it arrives as all zeros.
        EXPECT_EQ(channel.delayMatrix, Matrix(9, std::vector<double>(51, 0.0)));
        for (const auto& cutOff : channel.cutOffOverrides)
            EXPECT_FALSE(cutOff.present);
    }
    for (std::uint32_t band = 0; band < 5; ++band) {
        // Stored band type 0 is sent as filter code 10. BandsOverridesAndDryDelayAreCarried shows
        // the other codes.
        EXPECT_EQ(dto.eq[band].filterType, 10u); // stored type 0, the peak
        EXPECT_EQ(dto.eq[band].frequency, static_cast<float>(model::defaultEqBandFrequency(band)));
        EXPECT_EQ(dto.eq[band].gain, 1.0f);
        EXPECT_EQ(dto.eq[band].q, 0.64f);
        EXPECT_EQ(dto.eq[band].enabled, 0.0f);
    }
    EXPECT_EQ(dto.dryDelay, 0.0);
    ASSERT_TRUE(viewModel->getLastSent().has_value());
    EXPECT_EQ(*viewModel->getLastSent(), dto);
}

// A description goes out only when it differs from the last one sent, but the live gain is set on
// every refresh.
TEST_F(ImpulseAudioViewModelTest, OnlyDifferingDescriptionsAreSent) {
    DataModel data(2);
    viewModel->setDataModel(data.list);
    viewModel->setDataModel(data.list);
    EXPECT_EQ(sent.size(), 1u) << "the same position again";
    EXPECT_EQ(gains.size(), 2u) << "the live gain is always set";

    // A copy of the tree is another node with the same description.
    ValueTree copy = data.root.createCopy();
    // A copy of the tree is a new node with the same description, so nothing is sent, yet the view
    // model now listens to the copy.
    viewModel->setDataModel(model::ensurePositionList(copy));
    EXPECT_EQ(sent.size(), 1u);

    presetCreation = true;
    model::setTitle(data.position(0), "Stage"); // heard, but changes no description
    EXPECT_EQ(sent.size(), 1u);
    // The edit is made on the copy, because that is what the view model now listens to. The first
    // edit of the original went unheard for that reason.
    model::setDryDelay(model::getPosition(model::ensurePositionList(copy), 0), 0.01);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.back().dryDelay, 0.01);
    model::setDryDelay(model::getPosition(model::ensurePositionList(copy), 0), 0.0);
    // The comparison is with the last description sent (dry delay 0.01), not with the first, so
    // returning to 0 sends again.
    EXPECT_EQ(sent.size(), 3u) << "back to the first description, which differs from the last one sent";
}

// One edit of the tree and what each setting of "presetCreation" makes of it.
struct PropertyCase {
    const char* name;
    std::function<void(DataModel&)> edit;
    int descriptionsOff;
    int gainsOff;
    int descriptionsOn;
    int gainsOn;
};

void setEqGain(DataModel& d) {
    model::setEqBandGain(d.position(0), 2, 2.0);
}
void setEqType(DataModel& d) {
    model::setEqBandType(d.position(0), 4, 5);
}
void setPositionGain(DataModel& d) {
    model::setGain(d.position(0), 0.25);
}
void setWetMatrix(DataModel& d) {
    model::setMatrix(d.channel(0, 1), model::ids::kWetGainMatrix, storedMatrix(2));
}
void setDelayMatrix(DataModel& d) {
    model::setMatrix(d.channel(0, 2), model::ids::kDelayMatrix, storedMatrix(1));
}
void setAngle(DataModel& d) {
    model::setAngle(d.channel(0, 2), 30);
}
void setPositionIndex(DataModel& d) {
    model::setPositionIndex(d.channel(0, 1), 2);
}
void setCutOff(DataModel& d) {
    model::setCutOffOverride(d.channel(0, 1), 3, 0.02);
}
void setWetSolo(DataModel& d) {
    std::vector<bool> solos(51, false);
    solos[0] = true;
    model::setWetSolos(d.channel(0, 1), solos);
}
void setDrySolo(DataModel& d) {
    model::setDrySolo(d.position(0), true);
}
void setDryDelay(DataModel& d) {
    model::setDryDelay(d.position(0), 0.003);
}
void setTitle(DataModel& d) {
    model::setTitle(d.position(0), "Gallery");
}
void setDryMute(DataModel& d) {
    model::setDryMute(d.position(0), true);
}
void selectSecond(DataModel& d) {
    model::writeCurrentPositionIndex(d.list, 1);
}
// Every edit here is on position 1 while position 0 is current.
void editAnotherPosition(DataModel& d) {
    model::setMatrix(d.channel(1, 1), model::ids::kWetGainMatrix, storedMatrix(2));
    model::setGain(d.position(1), 0.1);
    model::setEqBandGain(d.position(1), 0, 3.0);
}

void PrintTo(const PropertyCase& c, std::ostream* out) {
    *out << c.name;
}

// Columns: descriptions and gains added with the mode off, then with it on. Only the equaliser
// edits and the change of current index are heard with the mode off. With it on, solos send a
// description but set no gain, and a position's own gain sets the gain without a description.
const PropertyCase kPropertyCases[] = {
    // The equaliser parameters write the bands at a gesture's end: heard in both modes.
    {"EqBandGain", setEqGain, 1, 0, 1, 0},
    {"EqBandType", setEqType, 1, 0, 1, 0},
    {"PositionGain", setPositionGain, 0, 0, 0, 1},
    {"WetGainMatrix", setWetMatrix, 0, 0, 1, 1},
    {"DelayMatrix", setDelayMatrix, 0, 0, 1, 1},
    {"Angle", setAngle, 0, 0, 1, 1},
    {"PositionIndex", setPositionIndex, 0, 0, 1, 1},
    {"CutOffOverride", setCutOff, 0, 0, 1, 1},
    {"WetSolo", setWetSolo, 0, 0, 1, 0},
    {"DrySolo", setDrySolo, 0, 0, 1, 0},
    {"DryDelay", setDryDelay, 0, 0, 1, 1},
    // Heard, but the description stays the same: only the gain is set.
    {"Title", setTitle, 0, 0, 0, 1},
    {"DryMute", setDryMute, 0, 0, 0, 1},
    {"CurrentPositionIndex", selectSecond, 1, 1, 1, 1},
    {"AnotherPosition", editAnotherPosition, 0, 0, 0, 0},
};

class ImpulseAudioViewModelPropertyTest : public ImpulseAudioViewModelTest,
                                          public ::testing::WithParamInterface<PropertyCase> {};

// Each mode gets a fresh tree, and counts are taken after setDataModel, so the initial description
// and gain are excluded. Any gain that is set must equal the current position's stored gain, cast
// to float.
TEST_P(ImpulseAudioViewModelPropertyTest, PresetCreationDecidesWhatAnEditSends) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "presetCreation on" : "presetCreation off");
        DataModel data(2);
        presetCreation = on;
        viewModel->setDataModel(data.list);
        const auto descriptionsBefore = sent.size();
        const auto gainsBefore = gains.size();
        GetParam().edit(data);
        EXPECT_EQ(sent.size() - descriptionsBefore,
                  static_cast<std::size_t>(on ? GetParam().descriptionsOn : GetParam().descriptionsOff));
        EXPECT_EQ(gains.size() - gainsBefore,
                  static_cast<std::size_t>(on ? GetParam().gainsOn : GetParam().gainsOff));
        if (gains.size() > gainsBefore) {
            const ValueTree current =
                model::getPosition(data.list, model::readCurrentPositionIndex(data.list));
            EXPECT_EQ(gains.back(), static_cast<float>(model::getGain(current)));
        }
    }
}

// Each instance is named after its case, for example Table/PositionGain.
INSTANTIATE_TEST_SUITE_P(Table, ImpulseAudioViewModelPropertyTest, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the mode off, the dry-delay edit is not sent, but moving to position 1 and back re-reads
// position 0. That gives three descriptions, and the last one carries 0.004.
TEST_F(ImpulseAudioViewModelTest, EditsWithoutPresetCreationArriveWithTheNextIndexChange) {
    DataModel data(2);
    viewModel->setDataModel(data.list);
    model::setDryDelay(data.position(0), 0.004);
    EXPECT_EQ(sent.size(), 1u);
    model::writeCurrentPositionIndex(data.list, 1);
    model::writeCurrentPositionIndex(data.list, 0);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back().dryDelay, 0.004);
}

// After the move to position 1 the gain is 0.75 (0.5 + 0.25 × 1), and the listeners follow: edits
// to position 0 no longer count, while edits to position 1 do.
TEST_F(ImpulseAudioViewModelTest, ChangingThePositionRebindsTheListeners) {
    DataModel data(3);
    presetCreation = true;
    viewModel->setDataModel(data.list);
    model::writeCurrentPositionIndex(data.list, 1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.back().channels[0].positionIndex, 1);
    EXPECT_EQ(gains.back(), 0.75f);

    // The old position is no longer heard, neither its variant node nor its strips.
    model::setEqBandGain(data.position(0), 1, 2.0);
    model::setMatrix(data.channel(0, 1), model::ids::kWetGainMatrix, storedMatrix(2));
    model::setGain(data.position(0), 0.1);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(gains.back(), 0.75f);

    // Strip bit 2 is the second entry in the description's channels.
    model::setMatrix(data.channel(1, 2), model::ids::kWetGainMatrix, storedMatrix(2));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent.back().channels[1].wetGainMatrix, storedMatrix(2));

    // A new data model drops the old one's nodes too.
    DataModel other(1);
    // After the switch to a one-position tree, neither a matrix edit nor an index change on the
    // old tree sends anything.
    viewModel->setDataModel(other.list);
    const auto count = sent.size();
    model::setMatrix(data.channel(1, 1), model::ids::kWetGainMatrix, storedMatrix(0));
    model::writeCurrentPositionIndex(data.list, 2);
    EXPECT_EQ(sent.size(), count);
}

// An index of -1, or 7 with only two positions, sends no description and sets a unity gain. A
// valid index afterwards sends again.
TEST_F(ImpulseAudioViewModelTest, NoCurrentPositionSendsNothingAndSetsUnityGain) {
    DataModel data(2);
    viewModel->setDataModel(data.list);
    model::writeCurrentPositionIndex(data.list, -1);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(gains.back(), 1.0f);
    model::writeCurrentPositionIndex(data.list, 7);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(gains.back(), 1.0f);
    model::writeCurrentPositionIndex(data.list, 1);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(ImpulseAudioViewModelTest, ReturningFromNoPositionSendsTheSameDescriptionAgain) {
    DataModel data(2);
    viewModel->setDataModel(data.list);
    ASSERT_EQ(sent.size(), 1u);
    const DTO first = sent.back();

    model::writeCurrentPositionIndex(data.list, -1);
    // A second call sends nothing, because the empty description equals the last one sent.
    viewModel->describeNoPosition();
    viewModel->describeNoPosition();
    ASSERT_EQ(sent.size(), 2u) << "the empty description once";
    EXPECT_TRUE(sent.back() == DTO{});

    model::writeCurrentPositionIndex(data.list, 0);
    // The last description sent is now the empty one, so the old description for position 0
    // differs from it and goes again.
    ASSERT_EQ(sent.size(), 3u) << "the engine plays the empty description until it hears again";
    EXPECT_TRUE(sent.back() == first);
}

// Position 1 has strips without a pack index, so selecting it sends nothing.
TEST_F(ImpulseAudioViewModelTest, AnUnplacedStripSendsNothing) {
    DataModel data(1);
    model::appendPosition(data.list); // strips without "positionIndex"
    viewModel->setDataModel(data.list);
    model::writeCurrentPositionIndex(data.list, 1);
    EXPECT_EQ(sent.size(), 1u);
}

// The width moves only at a gesture's end. The plain value is halved, so plain 2 gives width 1.0,
// and row 5 is a wide row scaled by 10^(9/20), about 2.818.
TEST_F(ImpulseAudioViewModelTest, WidthIsTakenUpOnlyWhenItsGestureEnds) {
    DataModel data(1);
    viewModel->setDataModel(data.list);

    // Host automation alone: values change, nothing is sent.
    plugin->setParameterMappedValue(WidthTimePlugin::kWidth, 2.0f);
    plugin->setParameterMappedValue(WidthTimePlugin::kWidth, 1.5f);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(viewModel->getWidth(), 0.5f);

    // Begun, moved: still nothing until the end.
    plugin->setParameterEditing(WidthTimePlugin::kWidth, true);
    plugin->setParameterMappedValue(WidthTimePlugin::kWidth, 2.0f);
    EXPECT_EQ(sent.size(), 1u);
    plugin->setParameterEditing(WidthTimePlugin::kWidth, false);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(viewModel->getWidth(), 1.0f);
    EXPECT_EQ(viewModel->getWidthPlain(), 2.0f); // the value the gesture ended on
    const double boost = std::pow(10.0, 9.0 / 20.0);
    EXPECT_NEAR(sent.back().channels[0].wetGainMatrix[5][3], storedCell(5, 3, 0) * boost,
                storedCell(5, 3, 0) * boost * kGainTolerance);

    // A gesture that ends where it began sends nothing.
    gesture(WidthTimePlugin::kWidth, 2.0f);
    EXPECT_EQ(sent.size(), 2u);
    // Nor does the end of a gesture on another parameter.
    gesture(WidthTimePlugin::kOther, 0.7f);
    EXPECT_EQ(sent.size(), 2u);
}

// A gesture that ends on another thread is taken up by the main thread, which alone sends
// descriptions; once the view model is gone its queued job does nothing.
TEST_F(ImpulseAudioViewModelTest, AGestureEndingOffTheMainThreadIsTakenUpOnTheMainThread) {
    DataModel data(1);
    viewModel->setDataModel(data.list);
    platform::drainMainQueue();
    ASSERT_EQ(sent.size(), 1u);
    const float before = viewModel->getReverbTime();

    std::thread host([&] { gesture(WidthTimePlugin::kReverbTime, 3.6f); });
    host.join();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(viewModel->getReverbTime(), before);
    platform::drainMainQueue();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NEAR(sent.back().timeStretch, 2.0, 1e-6);

    std::thread late([&] { gesture(WidthTimePlugin::kWidth, 2.0f); });
    late.join();
    // The job queued by `late` is still pending when the view model goes, and draining it
    // afterwards sends nothing.
    viewModel.reset();
    platform::drainMainQueue();
    EXPECT_EQ(sent.size(), 2u);
}

// Automation without a gesture is picked up by the next setDataModel. The width 0 changes the
// description, so it is sent.
TEST_F(ImpulseAudioViewModelTest, AutomatedWidthIsTakenUpByTheNextRefresh) {
    DataModel data(1);
    viewModel->setDataModel(data.list);
    plugin->setParameterMappedValue(WidthTimePlugin::kWidth, 0.0f);
    EXPECT_EQ(sent.size(), 1u);
    viewModel->setDataModel(data.list);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(viewModel->getWidth(), 0.0f);
}

struct ReverbTimeCase {
    float plain;
    double timeStretch;
};

// Each case traced: 3.6 gives 2.0, 0.9 gives 0.5, 2.7 gives 1.5 and 1.8 gives 1.0. The exact check
// shows that the stretch is the float quotient, widened to double.
TEST_F(ImpulseAudioViewModelTest, ReverbTimeGestureSetsTheTimeStretch) {
    DataModel data(1);
    viewModel->setDataModel(data.list);
    const ReverbTimeCase cases[] = {{3.6f, 2.0}, {0.9f, 0.5}, {2.7f, 1.5}, {1.8f, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        const auto before = sent.size();
        gesture(WidthTimePlugin::kReverbTime, c.plain);
        ASSERT_EQ(sent.size(), before + 1);
        // Computed in single precision: exact at 1.8 and 3.6, within a float step elsewhere.
        EXPECT_NEAR(sent.back().timeStretch, c.timeStretch, 1e-6);
        EXPECT_EQ(sent.back().timeStretch,
                  static_cast<double>(c.plain / static_cast<float>(halvo::tarrow::kHallReverbTime)));
    }
    // sent[0] comes from setDataModel, so sent[1] belongs to the first case, 3.6.
    EXPECT_EQ(sent[1].timeStretch, 2.0);
    EXPECT_EQ(sent.back().timeStretch, 1.0);
    gesture(WidthTimePlugin::kReverbTime, 1.8f);
    // Setup sent 1 and the four cases sent 4. Ending on 1.8 again adds none.
    EXPECT_EQ(sent.size(), 5u) << "the same time again";
}

// Only ParameterEditChanged returns true, and only while no gesture is open on that parameter.
// Value changes and latency changes return false.
TEST_F(ImpulseAudioViewModelTest, NotifyAnswersByCode) {
    std::uint32_t width = WidthTimePlugin::kWidth;
    EXPECT_FALSE(viewModel->notify(Toolkit::ParameterValueChanged, &width));
    EXPECT_FALSE(viewModel->notify(Toolkit::LatencyChanged, nullptr));
    EXPECT_TRUE(viewModel->notify(Toolkit::ParameterEditChanged, &width));
    plugin->setParameterEditing(WidthTimePlugin::kWidth, true);
    EXPECT_FALSE(viewModel->notify(Toolkit::ParameterEditChanged, &width)) << "a gesture has begun";
    plugin->setParameterEditing(WidthTimePlugin::kWidth, false);
}

// Expected row gains of applyWidth, from the double-precision formulas.
struct WidthCase {
    float plain; // the parameter's plain value; width is half of it
};

void PrintTo(const WidthCase& c, std::ostream* out) {
    *out << "plain width " << c.plain;
}

class ImpulseAudioViewModelWidthTest : public ImpulseAudioViewModelTest,
                                       public ::testing::WithParamInterface<WidthCase> {};

// With w the plain value halved: above 0.5, wide rows get 10^(9(2w−1)/20) and main rows 1.
// Otherwise x = 2w, wide rows get 10^((140x−140)/20) and main rows x. Plain 0.5 gives w 0.25, x
// 0.5, main 0.5, wide about 3.16e-4. Plain 1.5 gives wide about 1.679.
TEST_P(ImpulseAudioViewModelWidthTest, ApplyWidthScalesTheRows) {
    plugin->setParameterMappedValue(WidthTimePlugin::kWidth, GetParam().plain);
    DataModel data(1);
    viewModel->setDataModel(data.list); // takes the width up
    const double w = 0.5 * GetParam().plain;
    ASSERT_EQ(viewModel->getWidth(), static_cast<float>(w));

    double wide = 1.0;
    double main = 1.0;
    if (w > 0.5) {
        wide = std::pow(10.0, 9.0 * std::clamp(2.0 * w - 1.0, 0.0, 1.0) / 20.0);
    } else {
        const double x = std::clamp(2.0 * w, 0.0, 1.0);
        wide = std::pow(10.0, (140.0 * x - 140.0) / 20.0);
        main = x;
    }
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "second strip" : "first strip");
        Matrix matrix = storedMatrix(0);
        viewModel->applyWidth(matrix, second);
        // Rows 0, 2, 3 and 4 take the main gain, and row 1 does so only on the second strip. Rows
        // 5 and 6 take the wide gain, and rows 7 and 8 are kept. Columns are sampled every 10th,
        // from 0 to 50.
        const double rowGain[9] = {main, second ? main : 1.0, main, main, main, wide, wide, 1.0, 1.0};
        for (std::size_t r = 0; r < 9; ++r)
            for (std::size_t c = 0; c < 51; c += 10) {
                const double expected = storedCell(r, c, 0) * rowGain[r];
                EXPECT_NEAR(matrix[r][c], expected, std::fabs(expected) * kGainTolerance) << r << "," << c;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ImpulseAudioViewModelWidthTest,
                         ::testing::Values(WidthCase{0.0f}, WidthCase{0.5f}, WidthCase{1.0f}, WidthCase{1.5f},
                                           WidthCase{2.0f}));

// Plain 1 gives w 0.5, where both gains are 1, and the exact match shows that the matrix comes
// back bit for bit.
TEST_F(ImpulseAudioViewModelTest, NeutralWidthLeavesTheMatrixExactlyAsStored) {
    plugin->setParameterMappedValue(WidthTimePlugin::kWidth, 1.0f);
    DataModel data(1);
    viewModel->setDataModel(data.list);
    Matrix matrix = storedMatrix(0);
    viewModel->applyWidth(matrix, true);
    EXPECT_EQ(matrix, storedMatrix(0));
}

// Plain 0 gives x 0: main rows become zero, row 1 survives only on the first strip, and row 5 is
// scaled by 10^(-140/20) = 1e-7.
TEST_F(ImpulseAudioViewModelTest, ZeroWidthInTheDescription) {
    plugin->setParameterMappedValue(WidthTimePlugin::kWidth, 0.0f);
    DataModel data(1);
    viewModel->setDataModel(data.list);
    ASSERT_EQ(sent.size(), 1u);
    const auto& left = sent[0].channels[0].wetGainMatrix;
    const auto& right = sent[0].channels[1].wetGainMatrix;
    for (const std::size_t r : {0u, 2u, 3u, 4u}) {
        EXPECT_EQ(left[r], std::vector<double>(51, 0.0));
        EXPECT_EQ(right[r], std::vector<double>(51, 0.0));
    }
    EXPECT_EQ(left[1], storedMatrix(0)[1]);
    EXPECT_EQ(right[1], std::vector<double>(51, 0.0));
    for (const std::size_t r : {7u, 8u})
        EXPECT_EQ(left[r], storedMatrix(0)[r]);
    EXPECT_NEAR(left[5][0], storedCell(5, 0, 0) * 1e-7, storedCell(5, 0, 0) * 1e-7 * 1e-5);
}

// With a dry solo and no wet solo set, every wet matrix is sent as all zeros.
TEST_F(ImpulseAudioViewModelTest, DrySoloWithoutWetSoloSilencesEveryWetMatrix) {
    DataModel data(1);
    model::setDrySolo(data.position(0), true);
    viewModel->setDataModel(data.list);
    ASSERT_EQ(sent.size(), 1u);
    for (const auto& channel : sent[0].channels)
        EXPECT_EQ(channel.wetGainMatrix, Matrix(9, std::vector<double>(51, 0.0)));
}

// The solo flag at index 5 on strip bit 1 keeps that strip's row 5 only. The other strip is
// zeroed, and the dry solo has no effect.
TEST_F(ImpulseAudioViewModelTest, WetSoloKeepsOnlyTheSoloedRowOfTheSoloedStrip) {
    DataModel data(1);
    std::vector<bool> solos(51, false);
    solos[5] = true;
    model::setWetSolos(data.channel(0, 1), solos);
    model::setDrySolo(data.position(0), true); // a wet solo outranks it
    viewModel->setDataModel(data.list);
    ASSERT_EQ(sent.size(), 1u);
    const auto& left = sent[0].channels[0].wetGainMatrix;
    EXPECT_EQ(sent[0].channels[1].wetGainMatrix, Matrix(9, std::vector<double>(51, 0.0)));
    for (std::size_t r = 0; r < 9; ++r)
        EXPECT_EQ(left[r], r == 5 ? storedMatrix(0)[5] : std::vector<double>(51, 0.0)) << r;
}

// Stored types 3, 9, -1, 6 and 1 become codes 4, 0, 0, 7 and 1. Bands are enabled on even indices,
// and Q is cast to float.
TEST_F(ImpulseAudioViewModelTest, BandsOverridesAndDryDelayAreCarried) {
    DataModel data(1);
    const std::int32_t types[] = {3, 9, -1, 6, 1};
    const std::uint32_t codes[] = {4, 0, 0, 7, 1};
    for (std::uint32_t b = 0; b < 5; ++b) {
        model::setEqBandType(data.position(0), b, types[b]);
        model::setEqBandEnabled(data.position(0), b, b % 2 == 0);
        model::setEqBandQ(data.position(0), b, 0.1 * (b + 1));
    }
    model::setCutOffOverride(data.channel(0, 2), 4, 0.1);
    model::setDryDelay(data.position(0), 0.25);
    viewModel->setDataModel(data.list);
    ASSERT_EQ(sent.size(), 1u);
    for (std::uint32_t b = 0; b < 5; ++b) {
        EXPECT_EQ(sent[0].eq[b].filterType, codes[b]) << b;
        EXPECT_EQ(sent[0].eq[b].enabled, b % 2 == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(sent[0].eq[b].q, static_cast<float>(0.1 * (b + 1)));
    }
    // The override was set on strip bit 2, microphone 4, so only channels[1] carries it, and its
    // seconds are float-rounded to 0.1.
    const auto& right = sent[0].channels[1].cutOffOverrides;
    for (std::size_t m = 0; m < 9; ++m)
        EXPECT_EQ(right[m].present, m == 4);
    EXPECT_EQ(right[4].seconds, static_cast<double>(0.1f));
    EXPECT_FALSE(sent[0].channels[0].cutOffOverrides[4].present);
    EXPECT_EQ(sent[0].dryDelay, 0.25);
}

// The first prepare sets up the engine and resends the unchanged description, because the new
// chain has none. A repeated configuration sends nothing, a new rate resends, and a rate of 0 is
// refused.
TEST_F(ImpulseAudioViewModelTest, PrepareSetsUpTheEngineAndResendsAfterAnAcceptedSetUp) {
    DataModel data(1);
    viewModel->setDataModel(data.list);
    ASSERT_EQ(sent.size(), 1u);

    prepareStereo(48000.0);
    ASSERT_NE(engine.getFadedProcessor(), nullptr);
    EXPECT_EQ(engine.getChainBlockSize(), 512u);
    ASSERT_EQ(sent.size(), 2u) << "a new engine has no chain: the unchanged description goes again";
    EXPECT_EQ(sent[1], sent[0]);

    prepareStereo(48000.0);
    EXPECT_EQ(sent.size(), 2u) << "the same configuration is not set up again";

    prepareStereo(44100.0);
    EXPECT_EQ(sent.size(), 3u);

    // A mono bus is configured as Left and Right, so it is the same configuration.
    prepareStereo(44100.0, Toolkit::SpeakerLayout::Mono);
    EXPECT_EQ(sent.size(), 3u);

    // A rate the engine refuses sets nothing up and sends nothing.
    prepareStereo(0.0);
    EXPECT_EQ(sent.size(), 3u);
}

// With no tree there is nothing to describe: only the unity gain is set.
TEST_F(ImpulseAudioViewModelTest, PrepareWithoutADataModelOnlySetsUp) {
    prepareStereo(48000.0);
    EXPECT_NE(engine.getFadedProcessor(), nullptr);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(gains, std::vector<float>{1.0f});
}

// The feeder's requested generation counts the descriptions the engine accepted. The one sent
// before prepare is dropped, and prepare brings it to 1.
TEST_F(ImpulseAudioViewModelTest, TheRealEngineBuildsWhatIsSent) {
    viewModel.reset();
    makeViewModel(false);
    DataModel data(2);
    viewModel->setDataModel(data.list); // no engine configuration yet: dropped by the engine
    prepareStereo(44100.0);
    const auto* faded = engine.getFadedProcessor();
    ASSERT_NE(faded, nullptr);
    EXPECT_EQ(faded->getFeeder().getRequestedGeneration(), 1u);

    halvo::test::EngineDriver driver(engine, 2, 2, 512);
    ASSERT_TRUE(settle(engine, driver));

    // An unchanged width adds no generation, the reverb time makes 2 and the index change makes 3.
    // After settling, the last description is for position 1.
    gesture(WidthTimePlugin::kWidth, 1.0f); // unchanged
    EXPECT_EQ(faded->getFeeder().getRequestedGeneration(), 1u);
    gesture(WidthTimePlugin::kReverbTime, 2.7f);
    EXPECT_EQ(faded->getFeeder().getRequestedGeneration(), 2u);
    model::writeCurrentPositionIndex(data.list, 1);
    EXPECT_EQ(faded->getFeeder().getRequestedGeneration(), 3u);
    ASSERT_TRUE(settle(engine, driver));
    EXPECT_EQ(viewModel->getLastSent()->channels[0].positionIndex, 1);
}

// After destroy, notify returns true for both codes. A refresh still sends, keeping the width and
// reverb time it had, and teardown must not touch the plug-in.
TEST_F(ImpulseAudioViewModelTest, PluginDestroyedDetachesTheViewModel) {
    DataModel data(1);
    viewModel->setDataModel(data.list);
    plugin->destroy(); // sends PluginDestroyed
    plugin = nullptr;

    std::uint32_t width = WidthTimePlugin::kWidth;
    EXPECT_TRUE(viewModel->notify(Toolkit::ParameterEditChanged, &width));
    EXPECT_TRUE(viewModel->notify(Toolkit::ParameterValueChanged, &width));
    // Without the plug-in the refresh keeps the width and reverb time it has.
    DataModel other(2);
    model::writeCurrentPositionIndex(other.list, 1);
    viewModel->setDataModel(other.list);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent.back().channels[0].positionIndex, 1);
    viewModel.reset(); // must not reach for the plug-in
}

// With the view model gone first, neither the gesture nor destroy sends anything.
TEST_F(ImpulseAudioViewModelTest, ADestroyedViewModelIsNoLongerCalled) {
    viewModel.reset();
    gesture(WidthTimePlugin::kWidth, 2.0f);
    plugin->destroy();
    plugin = nullptr;
    EXPECT_TRUE(sent.empty());
}

// Values of the wrong kind in a loaded tree.
struct FaultCase {
    const char* name;
    std::function<void(DataModel&)> spoil;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

const FaultCase kFaultCases[] = {
    {"MatrixNotAList",
     [](DataModel& d) { d.channel(0, 1).setProperty(model::ids::kWetGainMatrix, std::string("x")); }},
    {"MatrixCellNotADouble",
     [](DataModel& d) {
         halvo::ValueVariant::Array row(51, std::int32_t{1});
         d.channel(0, 2).setProperty(model::ids::kDelayMatrix, halvo::ValueVariant::Array(9, row));
     }},
    {"EqTypeNotAnInt",
     [](DataModel& d) {
         d.position(0).setProperty(model::eqBandPropertyName(2, model::EqField::Type), 2.0);
     }},
    {"EqBandMissing",
     [](DataModel& d) { d.position(0).removeProperty(model::eqBandPropertyName(4, model::EqField::Q)); }},
    {"WetSoloNotBools",
     [](DataModel& d) {
         d.channel(0, 1).setProperty(model::ids::kWetSolo, halvo::ValueVariant::Array(9, 1.0));
     }},
    {"IndexNotAnInt",
     [](DataModel& d) { d.list.setProperty(model::ids::kCurrentPositionIndex, std::string("0")); }},
};

class ImpulseAudioViewModelFaultTest : public ImpulseAudioViewModelTest,
                                       public ::testing::WithParamInterface<FaultCase> {};

// A spoilt tree is not sent, and the last description stays the good one. Prepare still sets up an
// engine without sending, and edits heard on that tree send nothing. Loading the good tree again
// sends once more.
TEST_P(ImpulseAudioViewModelFaultTest, AWrongKindNeverEscapesAndKeepsTheRunningChain) {
    DataModel good(1);
    viewModel->setDataModel(good.list);
    ASSERT_EQ(sent.size(), 1u);
    const DTO before = *viewModel->getLastSent();

    // State load of a spoilt tree.
    DataModel bad(1);
    GetParam().spoil(bad);
    EXPECT_NO_THROW(viewModel->setDataModel(bad.list));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(*viewModel->getLastSent(), before);

    // Start with it.
    EXPECT_NO_THROW(prepareStereo(48000.0));
    EXPECT_NE(engine.getFadedProcessor(), nullptr);
    EXPECT_EQ(sent.size(), 1u);

    // Edits heard while it is loaded.
    presetCreation = true;
    EXPECT_NO_THROW(model::setTitle(bad.position(0), "again"));
    EXPECT_NO_THROW(gesture(WidthTimePlugin::kWidth, 0.4f));
    EXPECT_EQ(sent.size(), 1u);

    // A good tree afterwards works as ever.
    viewModel->setDataModel(good.list);
    EXPECT_EQ(sent.size(), 2u);
}

// The same spoilt values written into the bound tree while the mode is on neither throw nor send.
TEST_P(ImpulseAudioViewModelFaultTest, AWrongKindSetByAnEditNeverEscapes) {
    DataModel data(1);
    presetCreation = true;
    viewModel->setDataModel(data.list);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NO_THROW(GetParam().spoil(data));
    EXPECT_EQ(sent.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, ImpulseAudioViewModelFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty query function and an empty gain callback are tolerated. Unlike the
// CurrentPositionIndex table case, the index change sends no description here.
TEST_F(ImpulseAudioViewModelTest, AnEmptyPresetCreationQueryNeverEscapes) {
    viewModel.reset();
    viewModel = std::make_unique<ImpulseAudioViewModel>(
        &engine, plugin, WidthTimePlugin::kWidth, WidthTimePlugin::kReverbTime, std::function<bool()>());
    viewModel->setEngineTap({[this](const DTO& dto) { sent.push_back(dto); }, {}});
    DataModel data(2);
    viewModel->setDataModel(data.list);
    EXPECT_NO_THROW(model::writeCurrentPositionIndex(data.list, 1));
    EXPECT_EQ(sent.size(), 1u);
}

// NaN never compares equal, so refreshing the same tree twice sends two descriptions.
TEST_F(ImpulseAudioViewModelTest, ANaNIsNeverEqualSoItIsSentAgain) {
    DataModel data(1);
    model::setDryDelay(data.position(0), std::numeric_limits<double>::quiet_NaN());
    viewModel->setDataModel(data.list);
    viewModel->setDataModel(data.list);
    EXPECT_EQ(sent.size(), 2u);
}

} // namespace

} // namespace impulse_audio_view_model_test

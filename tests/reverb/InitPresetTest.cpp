// The "init" preset the build generates: a state chunk whose "data" / "custom" / "dataModel" holds
// the default data model, 37 positions placed on the embedded hall pack with a stereo routing.

#include "reverb/EmbeddedDataPack.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/QPackData.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/StateChunkWriter.h"
#include "value/Base64.h"
#include "value/ValueTree.h"
#include "value/ValueTreeSerialisation.h"

#include <cereal/archives/binary.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace init_preset_test {

#ifndef HALVO_INIT_PRESET_FILE
#error "HALVO_INIT_PRESET_FILE must name the generated init preset"
#endif

namespace {

namespace model = halvo::tarrow::model;
using halvo::ValueTree;

constexpr int kPositionCount = 37;
// Gains are written as doubles and read back exactly; the tolerance only covers sqrt(0.5).
constexpr double kGainTolerance = 1e-12;

const char* const kTitles[kPositionCount] = {
    "Violin I",    "Violin II",     "Viola",        "Cello",       "Double Bass",  "Woodwinds",
    "Horns Front", "Horns Back",    "Brass",        "Timpani",     "Harp 1",       "Harp 2",
    "Piano 1",     "Piano 2",       "Drumset 1",    "Drumset 2",   "Small Choir",  "Soprano",
    "Alto",        "Tenor",         "Bass",         "Large Choir", "Solo Vox 1",   "Solo Vox 2",
    "Solo Left",   "Solo Right",    "Percussion",   "Front Left",  "Front Center", "Front Right",
    "Middle Left", "Middle Center", "Middle Right", "Back Left",   "Back Center",  "Back Right",
    "Mallets"};

std::string readPresetFile() {
    std::ifstream file(HALVO_INIT_PRESET_FILE, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// What the plug-in does with the file: strict JSON, then data / custom / dataModel, base64, archive.
ValueTree loadDataModel(const std::string& text) {
    const nlohmann::json root = nlohmann::json::parse(text);
    const std::string& encoded = root.at("data").at("custom").at("dataModel").get_ref<const std::string&>();
    std::string bytes;
    if (!halvo::decodeBase64(encoded.data(), encoded.size(), bytes))
        throw std::runtime_error("invalid base64");
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    ValueTree tree;
    halvo::loadValueTree(tree, archive);
    return tree;
}

class InitPresetTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        text = new std::string(readPresetFile());
        dataModel = new ValueTree(loadDataModel(*text));
    }
    static void TearDownTestSuite() {
        delete dataModel;
        delete text;
    }

    static ValueTree list() { return dataModel->getChildWithType(model::ids::kTarrow); }

    static std::string* text;
    static ValueTree* dataModel;
};

std::string* InitPresetTest::text = nullptr;
ValueTree* InitPresetTest::dataModel = nullptr;

TEST_F(InitPresetTest, FileIsACompactStateChunk) {
    ASSERT_FALSE(text->empty());
    const nlohmann::json root = nlohmann::json::parse(*text);
    // Byte for byte what the chunk writer gives for the same value: compact, keys in order.
    EXPECT_EQ(Toolkit::StateChunkWriter::write(root), *text);
    ASSERT_TRUE(root.is_object());
    EXPECT_EQ(root.size(), 2u);
    ASSERT_TRUE(root.at("version").is_number_integer());
    EXPECT_EQ(root.at("version").get<int>(), 0);
    const nlohmann::json& custom = root.at("data").at("custom");
    EXPECT_TRUE(custom.at("dataModel").is_string());
    ASSERT_TRUE(custom.at("positionIndex").is_number_integer());
    EXPECT_EQ(custom.at("positionIndex").get<int>(), 0);
}

// Captures the "custom" member that the framework's chunk reader hands on.
class CapturePlugin : public AudioPluginBase {
  public:
    std::uint32_t getPluginCode() override { return 0x696e6974; }
    std::uint32_t getManufacturerCode() override { return 0x484c564f; }
    std::uint32_t getVersion() override { return 0x00010000; }
    const char* getProductText() override { return "Capture Plugin"; }
    const char* getManufacturerText() override { return "HALVO"; }
    const char* getVersionText() override { return "1.0.0"; }
    bool isInstrument() override { return false; }

    bool loadCustom(const nlohmann::json& value) override {
        custom = value;
        return true;
    }

    nlohmann::json custom;
};

TEST_F(InitPresetTest, ChunkReaderAcceptsTheFile) {
    auto* final = new AudioPluginFinal<CapturePlugin>();
    const std::unique_ptr<AudioPluginFinal<CapturePlugin>, void (*)(AudioPluginFinal<CapturePlugin>*)> owner(
        final, [](AudioPluginFinal<CapturePlugin>* plugin) { plugin->destroy(); });
    final->init();
    ASSERT_TRUE(final->setState(text->data(), static_cast<int>(text->size())));
    EXPECT_EQ(final->custom.at("positionIndex").get<int>(), 0);
    EXPECT_TRUE(final->custom.at("dataModel").is_string());
}

TEST_F(InitPresetTest, GeneratingAgainGivesTheSameBytes) {
    // The tree's own archive of the loaded model must reproduce the stored text exactly: the
    // file holds nothing the schema code would not write itself.
    std::ostringstream bytes;
    {
        cereal::BinaryOutputArchive archive(bytes);
        halvo::saveValueTree(*dataModel, archive);
    }
    std::string encoded;
    const std::string raw = bytes.str();
    halvo::encodeBase64(raw.data(), raw.size(), encoded);
    EXPECT_EQ(nlohmann::json::parse(*text).at("data").at("custom").at("dataModel").get<std::string>(),
              encoded);
}

TEST_F(InitPresetTest, TreeIsADataModelWithThePositionsInOrder) {
    ASSERT_TRUE(model::isDataModelRoot(*dataModel));
    EXPECT_EQ(dataModel->getNumChildren(), 1);
    ASSERT_TRUE(list().isValid());
    EXPECT_EQ(model::readCurrentPositionIndex(list()), 0);
    ASSERT_EQ(list().getNumChildren(), kPositionCount);
    for (int index = 0; index < kPositionCount; ++index) {
        SCOPED_TRACE(index);
        const ValueTree entry = list().getChild(index);
        EXPECT_EQ(entry.getType(), model::ids::kInputConfigImpulse);
        ASSERT_EQ(entry.getNumChildren(), 2);
        EXPECT_EQ(model::getTitle(model::getPosition(list(), index)), kTitles[index]);
        EXPECT_EQ(model::getTitle(entry.getChild(1)), kTitles[index]);
    }
}

TEST_F(InitPresetTest, EveryStripIsPlacedOnACompletePackPosition) {
    const auto bytes = halvo::tarrow::data::embeddedDataPack();
    const halvo::tarrow::data::QPackData pack(bytes.data(), bytes.size());
    for (int index = 0; index < kPositionCount; ++index) {
        SCOPED_TRACE(index);
        const ValueTree entry = list().getChild(index);
        const ValueTree strips[] = {model::getChannel(entry.getChild(0), 1),
                                    model::getChannel(entry.getChild(0), 2),
                                    model::getChannel(entry.getChild(1), 4)};
        for (const ValueTree& strip : strips) {
            ASSERT_TRUE(strip.isValid());
            EXPECT_EQ(model::getPositionIndex(strip), index);
            EXPECT_EQ(model::getAngle(strip), 0);
        }
        EXPECT_EQ(pack.getImpulseAvailability(index, 0).size(), model::kNumMicrophones);
    }
}

// Expected (Left column, Right column) per microphone row, for the left and the right input.
struct RoutingCase {
    const char* microphone;
    double leftInput[2];
    double rightInput[2];
};

const double kMinus3dB = std::sqrt(0.5);

const RoutingCase kRouting[] = {
    {"L", {1.0, 0.0}, {0.5, 0.0}},   {"C", {kMinus3dB, kMinus3dB}, {kMinus3dB, kMinus3dB}},
    {"R", {0.0, 0.5}, {0.0, 1.0}},   {"SL", {1.0, 0.0}, {0.5, 0.0}},
    {"SR", {0.0, 0.5}, {0.0, 1.0}},  {"WA", {1.0, 0.0}, {0.5, 0.0}},
    {"WB", {0.0, 0.5}, {0.0, 1.0}},  {"MLL", {1.0, 0.0}, {0.5, 0.0}},
    {"MLR", {0.0, 0.5}, {0.0, 1.0}},
};

void expectMatrixShape(const model::Matrix& matrix) {
    ASSERT_EQ(matrix.size(), model::kNumMicrophones);
    for (const auto& row : matrix)
        EXPECT_EQ(row.size(), model::kNumSpeakerColumns);
}

TEST_F(InitPresetTest, StereoStripsRouteEachSideToItsOutput) {
    ASSERT_EQ(std::size(kRouting), model::kNumMicrophones);
    for (int index = 0; index < kPositionCount; ++index) {
        SCOPED_TRACE(index);
        const ValueTree position = model::getPosition(list(), index);
        for (const std::uint64_t input : {std::uint64_t{1}, std::uint64_t{2}}) {
            SCOPED_TRACE(input == 1 ? "Left" : "Right");
            const ValueTree strip = model::getChannel(position, input);
            const model::Matrix gains = model::getMatrix(strip, model::ids::kWetGainMatrix);
            const model::Matrix delays = model::getMatrix(strip, model::ids::kDelayMatrix);
            expectMatrixShape(gains);
            expectMatrixShape(delays);
            if (HasFatalFailure())
                return;
            for (const RoutingCase& routing : kRouting) {
                SCOPED_TRACE(routing.microphone);
                const auto row = model::microphoneRow(routing.microphone);
                ASSERT_TRUE(row.has_value());
                const double* expected = input == 1 ? routing.leftInput : routing.rightInput;
                for (std::size_t column = 0; column < model::kNumSpeakerColumns; ++column) {
                    const double want = column < 2 ? expected[column] : 0.0;
                    EXPECT_NEAR(gains[*row][column], want, kGainTolerance) << "column " << column;
                    EXPECT_EQ(delays[*row][column], 0.0);
                }
            }
        }
    }
}

// The mono variant is read by nobody, but it is placed and hears every microphone on its side.
TEST_F(InitPresetTest, MonoStripRoutesEveryMicrophoneAtNearGain) {
    for (int index = 0; index < kPositionCount; ++index) {
        SCOPED_TRACE(index);
        const model::Matrix gains = model::getMatrix(model::getChannel(list().getChild(index).getChild(1), 4),
                                                     model::ids::kWetGainMatrix);
        expectMatrixShape(gains);
        if (HasFatalFailure())
            return;
        for (const RoutingCase& routing : kRouting) {
            const std::size_t row = *model::microphoneRow(routing.microphone);
            for (std::size_t column = 0; column < 2; ++column)
                EXPECT_NEAR(gains[row][column],
                            std::max(routing.leftInput[column], routing.rightInput[column]), kGainTolerance)
                    << routing.microphone << " column " << column;
        }
    }
}

TEST_F(InitPresetTest, EveryOtherSettingIsTheBuildersDefault) {
    for (int index = 0; index < kPositionCount; ++index) {
        SCOPED_TRACE(index);
        const ValueTree position = model::getPosition(list(), index);
        EXPECT_EQ(model::getGain(position), 1.0);
        EXPECT_FALSE(model::getDrySolo(position));
        EXPECT_EQ(model::getInputGainVector(position), std::vector<double>(model::kNumSpeakerColumns, 0.0));
        for (std::uint32_t band = 0; band < model::kNumEqBands; ++band)
            EXPECT_FALSE(model::getEqBandEnabled(position, band));
        for (const std::uint64_t input : {std::uint64_t{1}, std::uint64_t{2}})
            EXPECT_EQ(model::getWetSolos(model::getChannel(position, input)),
                      std::vector<bool>(model::kNumSpeakerColumns, false));
    }
}

} // namespace

} // namespace init_preset_test

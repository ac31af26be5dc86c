// Writes the "init" preset: the data model every new plug-in instance starts from, one listening
// position per position of the hall pack, as a state chunk the plug-in's preset loader reads
// ("data" / "custom" / "dataModel", base64 of the binary archive). Run by the build; the bytes
// depend on nothing but this file and the schema code.
//   make_init_preset <output file>

#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/StateChunkWriter.h"
#include "tools/hallpack/HallModel.h"
#include "value/Base64.h"
#include "value/ValueTree.h"
#include "value/ValueTreeSerialisation.h"

#include <cereal/archives/binary.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

namespace model = halvo::tarrow::model;
using halvo::ValueTree;

// Titles in hall pack position order: entry i sits at pack position i.
constexpr const char* kTitles[] = {
    "Violin I",    "Violin II",     "Viola",        "Cello",       "Double Bass",  "Woodwinds",
    "Horns Front", "Horns Back",    "Brass",        "Timpani",     "Harp 1",       "Harp 2",
    "Piano 1",     "Piano 2",       "Drumset 1",    "Drumset 2",   "Small Choir",  "Soprano",
    "Alto",        "Tenor",         "Bass",         "Large Choir", "Solo Vox 1",   "Solo Vox 2",
    "Solo Left",   "Solo Right",    "Percussion",   "Front Left",  "Front Center", "Front Right",
    "Middle Left", "Middle Center", "Middle Right", "Back Left",   "Back Center",  "Back Right",
    "Mallets"};
static_assert(std::size(kTitles) == halvo::tools::HallModel::positionCount);

constexpr std::int32_t kAngle = 0; // the only angle the hall pack records
constexpr std::size_t kLeftColumn = 0;
constexpr std::size_t kRightColumn = 1;

enum class Side { Left, Centre, Right };

// Which side of the hall each microphone row hears, in the pack's row order.
constexpr Side kMicrophoneSides[model::kNumMicrophones] = {
    Side::Left,   // L
    Side::Centre, // C
    Side::Right,  // R
    Side::Left,   // SL
    Side::Right,  // SR
    Side::Left,   // WA
    Side::Right,  // WB
    Side::Left,   // MLL
    Side::Right,  // MLR
};

// The "Left" strip is the left input channel, the "Right" strip the right one. Both excite the hall
// at the same position; every side microphone feeds only its own side's output, at unity from the
// input on that side and at -6 dB from the other input, so a stereo source keeps its image in the
// reverb. The centre microphone feeds both outputs at -3 dB from either input.
const double kNearGain = 1.0;
const double kFarGain = 0.5;
const double kCentreGain = std::sqrt(0.5);

model::Matrix wetGains(Side input) {
    model::Matrix matrix(model::kNumMicrophones, std::vector<double>(model::kNumSpeakerColumns, 0.0));
    for (std::size_t row = 0; row < model::kNumMicrophones; ++row) {
        const Side side = kMicrophoneSides[row];
        if (side == Side::Centre) {
            matrix[row][kLeftColumn] = kCentreGain;
            matrix[row][kRightColumn] = kCentreGain;
            continue;
        }
        const std::size_t column = side == Side::Left ? kLeftColumn : kRightColumn;
        matrix[row][column] = input == Side::Centre || input == side ? kNearGain : kFarGain;
    }
    return matrix;
}

void place(ValueTree strip, std::int32_t packPosition, Side input) {
    model::setPositionIndex(strip, packPosition);
    model::setAngle(strip, kAngle);
    model::setMatrix(strip, model::ids::kWetGainMatrix, wetGains(input));
}

ValueTree buildDataModel() {
    ValueTree dataModel(model::ids::kDataModel);
    ValueTree list = model::ensurePositionList(dataModel);
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(std::size(kTitles)); ++index) {
        model::appendPosition(list);
        const ValueTree entry = list.getChild(index);
        // Child 0 is what the plug-in plays; the mono variant is placed too so the saved tree
        // holds no half-built entry.
        ValueTree stereo = entry.getChild(0);
        model::setTitle(stereo, kTitles[index]);
        place(model::getChannel(stereo, 1), index, Side::Left);
        place(model::getChannel(stereo, 2), index, Side::Right);
        ValueTree mono = entry.getChild(1);
        model::setTitle(mono, kTitles[index]);
        place(model::getChannel(mono, 4), index, Side::Centre);
    }
    model::writeCurrentPositionIndex(list, 0);
    return dataModel;
}

std::string archiveBase64(const ValueTree& tree) {
    std::ostringstream bytes;
    {
        cereal::BinaryOutputArchive archive(bytes);
        halvo::saveValueTree(tree, archive);
    }
    const std::string raw = bytes.str();
    std::string text;
    halvo::encodeBase64(raw.data(), raw.size(), text);
    return text;
}

// The shape the plug-in's own state chunk has, so the file also loads as a whole chunk.
std::string presetText(const ValueTree& dataModel) {
    nlohmann::json root = nlohmann::json::object();
    root["version"] = 0;
    root["data"]["custom"]["dataModel"] = archiveBase64(dataModel);
    root["data"]["custom"]["positionIndex"] = 0;
    return Toolkit::StateChunkWriter::write(root);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_init_preset <output file>\n";
        return 2;
    }
    try {
        const std::filesystem::path output(argv[1]);
        if (output.has_parent_path())
            std::filesystem::create_directories(output.parent_path());
        const std::string text = presetText(buildDataModel());
        // Written aside and renamed, so an interrupted build never leaves half a preset behind.
        const std::filesystem::path partial = output.string() + ".partial";
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
            if (!file.flush())
                throw std::runtime_error("cannot write " + partial.string());
        }
        std::filesystem::rename(partial, output);
    } catch (const std::exception& error) {
        std::cerr << "make_init_preset: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

#include "reverb/PositionRecord.h"

#include "reverb/OutputSpeakerViews.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/QPackData.h"
#include "reverb/StateSchema.h"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvo::tarrow::model {

namespace {

using Json = nlohmann::json;

namespace key {
constexpr char kEq[] = "eq";
constexpr char kGain[] = "gain";
constexpr char kImpulseTitle[] = "impulseTitle";
constexpr char kImpulses[] = "impulses";
constexpr char kAngle[] = "angle";
constexpr char kCutOffOverrides[] = "cutOffOverrides";
constexpr char kDelayMatrix[] = "delayMatrix";
constexpr char kDryDelay[] = "dryDelay";
constexpr char kDryGainVector[] = "dryGainVector";
constexpr char kDryMute[] = "dryMute";
constexpr char kDrySolo[] = "drySolo";
constexpr char kIsImpulseAvailable[] = "isImpulseAvailable";
constexpr char kPositionIndex[] = "positionIndex";
constexpr char kWetGainMatrix[] = "wetGainMatrix";
constexpr char kWetSolos[] = "wetSolos";
constexpr char kEnabled[] = "enabled";
constexpr char kFrequency[] = "frequency";
constexpr char kQ[] = "q";
constexpr char kType[] = "type";
} // namespace key

constexpr double kPackSampleRate = 44100.0;
// An override at or below a millisecond means "use the onset the pack finds".
constexpr double kMinCutOffOverride = 0.001;
constexpr std::int32_t kMaxAngle = 360;

// Reading side. The library's const operator[] asserts on a missing key and does not bounds-check
// an array, so every lookup goes through these.

const Json& nullJson() {
    static const Json value;
    return value;
}

// A missing member reads as null, and so does every member of null; indexing any other kind by
// name raises the library's 305.
const Json& member(const Json& object, const char* name) {
    if (object.is_null())
        return nullJson();
    if (!object.is_object())
        return object[name];
    const auto it = object.find(name);
    return it == object.end() ? nullJson() : *it;
}

[[noreturn]] void throwNotArray(const Json& value) {
    throw Json::type_error::create(302, std::string("type must be array, but is ") + value.type_name(),
                                   &value);
}

const Json& requireArray(const Json& value) {
    if (!value.is_array())
        throwNotArray(value);
    return value;
}

// Element `index` of an array, or null past its end; other kinds raise the library's 305.
const Json& elementOrNull(const Json& array, std::size_t index) {
    if (!array.is_array())
        return array[index];
    return index < array.size() ? array[index] : nullJson();
}

double readDouble(const Json& value) {
    return value.get<double>();
}

// The library's own narrowing is undefined beyond float's range; overflow becomes infinity, as the
// hardware would give.
float readFloat(const Json& value) {
    const double wide = readDouble(value);
    if (std::isfinite(wide) && std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max()))
        return wide > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(wide);
}

// None for a number no 32-bit integer holds (NaN included); a fraction is cut towards zero.
std::optional<std::int32_t> readInt32(const Json& value) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(kMax) ? std::optional(static_cast<std::int32_t>(number))
                                                          : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        return number >= kMin && number <= kMax ? std::optional(static_cast<std::int32_t>(number))
                                                : std::nullopt;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return number > static_cast<double>(kMin) - 1.0 && number < static_cast<double>(kMax) + 1.0
                   ? std::optional(static_cast<std::int32_t>(number))
                   : std::nullopt;
    }
    return value.get<std::int32_t>(); // booleans as the library reads them; other kinds raise 302
}

std::int32_t readRequiredInt32(const Json& value) {
    const auto number = readInt32(value);
    if (!number)
        throw std::out_of_range("Number out of range for a 32-bit integer");
    return *number;
}

bool readBool(const Json& value) {
    return value.get<bool>();
}

std::vector<double> readDoubles(const Json& value) {
    std::vector<double> list;
    list.reserve(requireArray(value).size());
    for (const Json& element : value)
        list.push_back(readDouble(element));
    return list;
}

std::vector<bool> readBools(const Json& value) {
    std::vector<bool> list;
    list.reserve(requireArray(value).size());
    for (const Json& element : value)
        list.push_back(readBool(element));
    return list;
}

FloatMatrix readFloatMatrix(const Json& value) {
    FloatMatrix matrix;
    matrix.reserve(requireArray(value).size());
    for (const Json& row : value) {
        auto& cells = matrix.emplace_back();
        cells.reserve(requireArray(row).size());
        for (const Json& cell : row)
            cells.push_back(readFloat(cell));
    }
    return matrix;
}

// Building side.

Json floatMatrixToJson(const FloatMatrix& matrix) {
    Json rows = Json::array();
    for (const auto& row : matrix) {
        Json cells = Json::array();
        for (float cell : row)
            cells.push_back(cell);
        rows.push_back(std::move(cells));
    }
    return rows;
}

Json boolsToJson(const std::vector<bool>& flags) {
    Json list = Json::array();
    for (bool flag : flags)
        list.push_back(flag);
    return list;
}

// Onsets follow the microphones by name: a pack that lacks one microphone must not hand the next
// microphone's onset to it.
Json cutOffOverridesToJson(const ValueTree& strip, const data::QPackData& pack,
                           const std::vector<data::QPackData::EntryRef>& entries) {
    std::vector<const data::QPackData::IndexEntry*> byRow(kNumMicrophones, nullptr);
    for (const auto& entry : entries) {
        const auto row = microphoneRow(data::QPackData::entryName(entry.get()));
        if (row && byRow[*row] == nullptr)
            byRow[*row] = &entry.get();
    }
    Json overrides = Json::array();
    for (std::uint32_t m = 0; m < kNumMicrophones; ++m) {
        float seconds = 0.0f;
        if (const auto stored = getCutOffOverride(strip, m))
            seconds = *stored;
        else if (byRow[m] != nullptr)
            seconds = static_cast<float>(static_cast<double>(pack.getCachedImpulseStart(*byRow[m])) /
                                         kPackSampleRate);
        overrides.push_back(seconds);
    }
    return overrides;
}

Json channelToJson(const ValueTree& position, const data::QPackData& pack, std::uint64_t speakerBit,
                   std::uint64_t outputMask) {
    const ValueTree strip = getChannel(position, speakerBit);
    const std::int32_t positionIndex = getPositionIndex(strip).value_or(kNoPosition);
    const std::int32_t angle = getAngle(strip).value_or(-1);
    const auto entries = pack.getImpulseAvailability(positionIndex, angle);

    Json channel = Json::object();
    channel[key::kPositionIndex] = positionIndex;
    channel[key::kAngle] = angle;
    channel[key::kIsImpulseAvailable] = !entries.empty();
    channel[key::kWetGainMatrix] = floatMatrixToJson(
        getReducedMatrix(position, ids::kWetGainMatrix, speakerBit, outputMask, kNumMicrophones));
    channel[key::kDelayMatrix] = floatMatrixToJson(
        getReducedMatrix(position, ids::kDelayMatrix, speakerBit, outputMask, kNumMicrophones));
    channel[key::kWetSolos] = boolsToJson(getWetSolos(strip));
    channel[key::kDryGainVector] = getDryGainVector(position, outputMask);
    channel[key::kDrySolo] = getDrySolo(position);
    channel[key::kDryMute] = getDryMute(position);
    channel[key::kDryDelay] = getDryDelay(position);
    channel[key::kCutOffOverrides] = cutOffOverridesToJson(strip, pack, entries);
    return channel;
}

Json eqToJson(const ValueTree& position) {
    Json bands = Json::array();
    for (std::uint32_t b = 0; b < kNumEqBands; ++b) {
        Json band = Json::object();
        band[key::kEnabled] = getEqBandEnabled(position, b);
        band[key::kFrequency] = getEqBandFrequency(position, b);
        band[key::kGain] = getEqBandGain(position, b);
        band[key::kQ] = getEqBandQ(position, b);
        band[key::kType] = getEqBandType(position, b);
        bands.push_back(std::move(band));
    }
    return bands;
}

void dryValuesFromJson(ValueTree position, const Json& channel, std::uint64_t outputMask) {
    setDryDelay(position, static_cast<double>(readFloat(member(channel, key::kDryDelay))));
    setDrySolo(position, readBool(member(channel, key::kDrySolo)));
    setDryMute(position, readBool(member(channel, key::kDryMute)));
    setDryGainVector(position, readDoubles(member(channel, key::kDryGainVector)), outputMask);
}

void channelFromJson(ValueTree position, const Json& channel, std::uint64_t speakerBit,
                     std::uint64_t outputMask) {
    ValueTree strip = getChannel(position, speakerBit);

    const std::int32_t positionIndex = readRequiredInt32(member(channel, key::kPositionIndex));
    // A strip the editor never placed hands back -1; storing it would make the strip look placed.
    if (positionIndex != kNoPosition || getPositionIndex(strip))
        setPositionIndex(strip, positionIndex);

    const auto angle = readInt32(member(channel, key::kAngle));
    if (angle && *angle >= 0 && *angle <= kMaxAngle)
        setAngle(strip, *angle);

    mergeReducedMatrix(position, ids::kWetGainMatrix, readFloatMatrix(member(channel, key::kWetGainMatrix)),
                       speakerBit, outputMask);
    mergeReducedMatrix(position, ids::kDelayMatrix, readFloatMatrix(member(channel, key::kDelayMatrix)),
                       speakerBit, outputMask);

    const Json& overrides = member(channel, key::kCutOffOverrides);
    if (overrides.is_null())
        (void)overrides[std::size_t{0}]; // the library's 305, as for any other non-array
    for (std::uint32_t m = 0; m < kNumMicrophones; ++m) {
        // Elements past a short array read as null and remove their override.
        const Json& element = elementOrNull(overrides, m);
        if (element > kMinCutOffOverride)
            setCutOffOverride(strip, m, readDouble(element));
        else
            setCutOffOverride(strip, m, std::nullopt);
    }

    setWetSolos(strip, readBools(member(channel, key::kWetSolos)));
}

void eqFromJson(ValueTree position, const Json& bands) {
    for (std::uint32_t b = 0; b < kNumEqBands; ++b) {
        // A missing "eq" or a short array gives a null band, which fails at its first field.
        const Json& band = bands.is_null() ? nullJson() : elementOrNull(bands, b);
        setEqBandEnabled(position, b, readBool(member(band, key::kEnabled)));
        setEqBandFrequency(position, b, readDouble(member(band, key::kFrequency)));
        setEqBandGain(position, b, readDouble(member(band, key::kGain)));
        setEqBandQ(position, b, readDouble(member(band, key::kQ)));
        setEqBandType(position, b, readRequiredInt32(member(band, key::kType)));
    }
}

ValueTree positionAt(const ValueTree& positionList, std::int32_t index) {
    ValueTree position = getPosition(positionList, index);
    if (!position.isValid())
        throw std::out_of_range("No position at this index");
    return position;
}

} // namespace

Json positionToJson(const ValueTree& position, const data::QPackData& pack, std::uint64_t inputMask,
                    std::uint64_t outputMask) {
    Json record = Json::object();
    record[key::kGain] = getGain(position);
    record[key::kImpulseTitle] = getTitle(position);

    const auto count = static_cast<std::uint32_t>(std::popcount(inputMask));
    Json impulses; // null when the input mask has no bit
    for (std::uint32_t i = 0; i < count; ++i)
        impulses.push_back(channelToJson(position, pack, inputChannelBit(inputMask, i), outputMask));
    record[key::kImpulses] = std::move(impulses);

    record[key::kEq] = eqToJson(position);
    return record;
}

void positionFromJson(ValueTree position, const Json& record, std::uint64_t inputMask,
                      std::uint64_t outputMask) {
    setGain(position, readDouble(member(record, key::kGain)));
    setTitle(position, member(record, key::kImpulseTitle).get<std::string>());

    const Json& impulses = member(record, key::kImpulses);
    const std::size_t count = impulses.size();
    const auto channels = static_cast<std::size_t>(std::popcount(inputMask));
    for (std::size_t i = 0; i < channels && i < count; ++i) {
        const Json& channel = impulses[i]; // bounded by size(); objects and scalars raise 305
        if (i == 0)
            dryValuesFromJson(position, channel, outputMask);
        channelFromJson(position, channel, inputChannelBit(inputMask, static_cast<std::uint32_t>(i)),
                        outputMask);
    }

    eqFromJson(position, member(record, key::kEq));
}

Json positionToJsonAt(const ValueTree& positionList, std::int32_t index, const data::QPackData& pack,
                      std::uint64_t inputMask, std::uint64_t outputMask) {
    return positionToJson(positionAt(positionList, index), pack, inputMask, outputMask);
}

void positionFromJsonAt(const ValueTree& positionList, std::int32_t index, const Json& record,
                        std::uint64_t inputMask, std::uint64_t outputMask) {
    positionFromJson(positionAt(positionList, index), record, inputMask, outputMask);
}

} // namespace halvo::tarrow::model

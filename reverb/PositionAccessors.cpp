/*
 * Implements the typed position accessors on four private helpers. readOptional and readOr turn an
 * empty variant into none or a default. readRequired and readList let std::get fail on a missing
 * or wrong-kind property. toArray turns a C++ list into the variant array that writers store.
 * Channel strips are found by node type, and equaliser and cut-off properties by names built from
 * a band or microphone index. Each write is one setProperty or removeProperty call on the given
 * node.
 */
#include "reverb/PositionAccessors.h"

#include "value/ValueVariant.h"

#include <utility>
#include <variant>

namespace halvo::tarrow::model {

namespace {

using Array = ValueVariant::Array;

// None when the property is missing; the wrong-kind failure when it holds another kind.
template <typename T> std::optional<T> readOptional(const ValueTree& node, const std::string& name) {
    // The property is copied out by value, and only an empty variant counts as missing, so a
    // property holding another kind reaches std::get and throws std::bad_variant_access.
    const ValueVariant value = node.getProperty(name);
    if (value.index() == ValueVariant::kEmpty)
        return std::nullopt;
    return std::get<T>(value);
}

// The fallback is used only when readOptional gives none; a wrong-kind property still throws
// before value_or is reached.
template <typename T> T readOr(const ValueTree& node, const std::string& name, T fallback) {
    return readOptional<T>(node, name).value_or(std::move(fallback));
}

// There is no empty check here: a missing property is an empty variant, and std::get on it throws
// just as it does for a wrong kind.
template <typename T> T readRequired(const ValueTree& node, const std::string& name) {
    return std::get<T>(node.getProperty(name));
}

template <typename T> std::vector<T> readList(const ValueTree& node, const std::string& name) {
    // The variant is held in a local so the Array reference below stays valid for the loop; a
    // missing list is empty, so the std::get<Array> throws.
    const ValueVariant value = node.getProperty(name);
    const Array& elements = std::get<Array>(value);
    std::vector<T> list;
    list.reserve(elements.size());
    for (const ValueVariant& element : elements)
        list.push_back(std::get<T>(element));
    return list;
}

template <typename List> Array toArray(const List& list) {
    Array elements;
    elements.reserve(list.size());
    for (const auto& element : list)
        elements.emplace_back(static_cast<typename List::value_type>(element));
    return elements;
}

} // namespace

ValueTree getChannel(const ValueTree& position, std::uint64_t speakerBit) {
    // Only 1 and 2 are singled out, so 4 and a combined mask such as 3 both look up Mono.
    const char* type = speakerBit == 1 ? ids::kLeft : speakerBit == 2 ? ids::kRight : ids::kMono;
    return position.getChildWithType(type);
}

std::optional<std::uint64_t> channelSpeakerBit(const ValueTree& channel) {
    const std::string type = channel.getType();
    if (type == ids::kMono)
        return kMonoInput;
    if (type == ids::kLeft)
        return 1;
    if (type == ids::kRight)
        return 2;
    return std::nullopt;
}

double getGain(const ValueTree& position) {
    return readOr(position, ids::kIdGain, 1.0);
}

std::string getTitle(const ValueTree& position) {
    return readOr(position, ids::kIdTitle, std::string());
}

bool getDrySolo(const ValueTree& position) {
    return readOr(position, ids::kDrySolo, false);
}

bool getDryMute(const ValueTree& position) {
    return readOr(position, ids::kDryMute, false);
}

double getDryDelay(const ValueTree& position) {
    return readOr(position, ids::kDryDelay, 0.0);
}

std::vector<double> getInputGainVector(const ValueTree& position) {
    return readList<double>(position, ids::kInputGainVector);
}

void setGain(ValueTree position, double gain) {
    position.setProperty(ids::kIdGain, gain);
}

void setTitle(ValueTree position, const std::string& title) {
    position.setProperty(ids::kIdTitle, title);
}

void setDrySolo(ValueTree position, bool solo) {
    position.setProperty(ids::kDrySolo, solo);
}

void setDryMute(ValueTree position, bool mute) {
    position.setProperty(ids::kDryMute, mute);
}

void setDryDelay(ValueTree position, double seconds) {
    position.setProperty(ids::kDryDelay, seconds);
}

void setInputGainVector(ValueTree position, const std::vector<double>& gains) {
    position.setProperty(ids::kInputGainVector, toArray(gains));
}

bool getEqBandEnabled(const ValueTree& position, std::uint32_t band) {
    return readRequired<bool>(position, eqBandPropertyName(band, EqField::Enabled));
}

std::int32_t getEqBandType(const ValueTree& position, std::uint32_t band) {
    return readRequired<std::int32_t>(position, eqBandPropertyName(band, EqField::Type));
}

double getEqBandFrequency(const ValueTree& position, std::uint32_t band) {
    return readRequired<double>(position, eqBandPropertyName(band, EqField::Frequency));
}

double getEqBandGain(const ValueTree& position, std::uint32_t band) {
    return readRequired<double>(position, eqBandPropertyName(band, EqField::Gain));
}

double getEqBandQ(const ValueTree& position, std::uint32_t band) {
    return readRequired<double>(position, eqBandPropertyName(band, EqField::Q));
}

void setEqBandEnabled(ValueTree position, std::uint32_t band, bool enabled) {
    position.setProperty(eqBandPropertyName(band, EqField::Enabled), enabled);
}

void setEqBandType(ValueTree position, std::uint32_t band, std::int32_t type) {
    position.setProperty(eqBandPropertyName(band, EqField::Type), type);
}

void setEqBandFrequency(ValueTree position, std::uint32_t band, double hertz) {
    position.setProperty(eqBandPropertyName(band, EqField::Frequency), hertz);
}

void setEqBandGain(ValueTree position, std::uint32_t band, double gain) {
    position.setProperty(eqBandPropertyName(band, EqField::Gain), gain);
}

void setEqBandQ(ValueTree position, std::uint32_t band, double q) {
    position.setProperty(eqBandPropertyName(band, EqField::Q), q);
}

std::optional<std::int32_t> getPositionIndex(const ValueTree& channel) {
    return readOptional<std::int32_t>(channel, ids::kPositionIndex);
}

std::optional<std::int32_t> getAngle(const ValueTree& channel) {
    return readOptional<std::int32_t>(channel, ids::kAngle);
}

std::vector<bool> getWetSolos(const ValueTree& channel) {
    // Only a missing list gets the default of kNumMicrophones false flags; a stored list is
    // returned at its own length.
    if (channel.getProperty(ids::kWetSolo).index() == ValueVariant::kEmpty)
        return std::vector<bool>(kNumMicrophones, false);
    return readList<bool>(channel, ids::kWetSolo);
}

std::optional<float> getCutOffOverride(const ValueTree& channel, std::uint32_t microphone) {
    const auto seconds = readOptional<double>(channel, cutOffOverridePropertyName(microphone));
    if (!seconds)
        return std::nullopt;
    // The value is stored as a double and narrowed to float only here, after the missing case has
    // been handled.
    return static_cast<float>(*seconds);
}

std::optional<float> getCutOffOverride(const ValueTree& channel, std::string_view microphoneName) {
    const auto row = microphoneRow(microphoneName);
    // An unknown name gives none without touching the node, so it never throws.
    if (!row)
        return std::nullopt;
    return getCutOffOverride(channel, *row);
}

Matrix getMatrix(const ValueTree& channel, const std::string& key) {
    const ValueVariant value = channel.getProperty(key);
    // Each row must itself be an Array and each cell a double; rows are copied at their stored
    // lengths, so uneven rows stay uneven.
    const Array& rows = std::get<Array>(value);
    Matrix matrix;
    matrix.reserve(rows.size());
    for (const ValueVariant& row : rows) {
        const Array& cells = std::get<Array>(row);
        auto& out = matrix.emplace_back();
        out.reserve(cells.size());
        for (const ValueVariant& cell : cells)
            out.push_back(std::get<double>(cell));
    }
    return matrix;
}

void setPositionIndex(ValueTree channel, std::int32_t positionIndex) {
    channel.setProperty(ids::kPositionIndex, positionIndex);
}

void setAngle(ValueTree channel, std::int32_t angle) {
    channel.setProperty(ids::kAngle, angle);
}

void setWetSolos(ValueTree channel, const std::vector<bool>& solos) {
    channel.setProperty(ids::kWetSolo, toArray(solos));
}

void setCutOffOverride(ValueTree channel, std::uint32_t microphone, std::optional<double> seconds) {
    const std::string name = cutOffOverridePropertyName(microphone);
    // Removing the property, rather than writing a marker value, makes getCutOffOverride report
    // none afterwards through its empty-variant path.
    if (seconds)
        channel.setProperty(name, *seconds);
    else
        channel.removeProperty(name);
}

void setMatrix(ValueTree channel, const std::string& key, const Matrix& matrix) {
    Array rows;
    rows.reserve(matrix.size());
    for (const auto& row : matrix)
        rows.emplace_back(toArray(row));
    // The whole matrix goes out as one property, so a listener hears one change for it rather than
    // one per row.
    channel.setProperty(key, rows);
}

} // namespace halvo::tarrow::model

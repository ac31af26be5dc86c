#include "reverb/EQParameterWrapper.h"

#include "reverb/PluginParameters.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/EnumParameterFormat.h"
#include "toolkit_multiwindow/FrequencyParameterFormat.h"
#include "toolkit_multiwindow/LogarithmicVolumeParameterFormat.h"
#include "toolkit_multiwindow/OnOffParameterFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace halvo::tarrow {

namespace {

using Format = Toolkit::PluginUtility;

// The indices the plug-in's parameter list names are the ones registered here.
using Field = EQParameterWrapper::Field;
static_assert(PluginParameters::kEqParametersPerBand == EQParameterWrapper::kParametersPerBand);
static_assert(PluginParameters::kEqBandOn == static_cast<int>(Field::Enabled) &&
              PluginParameters::kEqBandType == static_cast<int>(Field::Type) &&
              PluginParameters::kEqBandFrequency == static_cast<int>(Field::Frequency) &&
              PluginParameters::kEqBandGain == static_cast<int>(Field::Gain) &&
              PluginParameters::kEqBandQ == static_cast<int>(Field::Q));
static_assert(PluginParameters::eqBandIndex(EQParameterWrapper::kNumBands - 1, PluginParameters::kEqBandQ) <
              PluginParameters::kBypass);

constexpr float kEqOnByDefault = 1.0f;
constexpr float kBandOffByDefault = 0.0f;
constexpr float kPeakType = 0.0f;
constexpr std::array<float, EQParameterWrapper::kNumBands> kDefaultFrequencies{31.0f, 125.0f, 500.0f, 2000.0f,
                                                                               8000.0f};
constexpr float kUnityGain = 1.0f;
constexpr float kDefaultQ = 0.70710677f; // the float nearest 1/sqrt(2)
constexpr float kMinFrequency = 20.0f;
constexpr float kMaxFrequency = 20000.0f;
constexpr int kFrequencyDecimals = 2;
constexpr float kMinQ = 0.1f;
constexpr float kMaxQ = 10.0f;
// The filter types in the order of their stored numbers.
constexpr std::array kFilterTypeNames{"Peak",   "Lowshelf", "Highshelf", "HighCut",
                                      "LowCut", "BandPass", "Notch"};
constexpr auto kLastType = static_cast<std::int32_t>(kFilterTypeNames.size() - 1);
// A band's gain reaches from -18 to +18 dB. Its format takes the ends in float, stored values are
// clamped to them in double.
constexpr int kMaxGainDb = 18;
template <typename Real> Real gainLimit(int sign) {
    return std::pow(Real{10}, static_cast<Real>(sign * kMaxGainDb) / Real{20});
}

// Made once per process and shared by every instance, as hosts may compare formats by identity.
struct EqFormats {
    std::shared_ptr<Format::ParameterFormat> onOff = std::make_shared<Format::OnOffParameterFormat>();
    std::shared_ptr<Format::ParameterFormat> type = std::make_shared<Format::EnumParameterFormat>(
        std::vector<std::string>(kFilterTypeNames.begin(), kFilterTypeNames.end()));
    std::shared_ptr<Format::ParameterFormat> frequency = std::make_shared<Format::FrequencyParameterFormat>(
        kMinFrequency, kMaxFrequency, kFrequencyDecimals, true, true, " Hz");
    std::shared_ptr<Format::ParameterFormat> gain =
        Format::makeLogarithmicVolumeFormat(gainLimit<float>(-1), gainLimit<float>(1));
    std::shared_ptr<Format::ParameterFormat> q = Format::makeLogarithmicFormat(kMinQ, kMaxQ);
};

const EqFormats& eqFormats() {
    static const EqFormats formats;
    return formats;
}

template <typename Attachment> void destroyFromLast(std::vector<Attachment>& attachments) {
    while (!attachments.empty())
        attachments.pop_back();
}

template <typename T> void checkKind(const ValueTree& position, const std::string& name) {
    // Throws std::bad_variant_access, the same failure the attachment's construction would raise.
    static_cast<void>(std::get<T>(position.getProperty(name)));
}

constexpr model::EqField kFields[] = {model::EqField::Enabled, model::EqField::Type,
                                      model::EqField::Frequency, model::EqField::Gain, model::EqField::Q};
constexpr double kSameValueTolerance = 1e-6;

// A stored double within its parameter's plain range; NaN never reaches the tree.
std::optional<double> clampedBandValue(model::EqField field, double value) {
    if (std::isnan(value))
        return std::nullopt;
    switch (field) {
    case model::EqField::Frequency:
        return std::clamp(value, double{kMinFrequency}, double{kMaxFrequency});
    case model::EqField::Gain:
        return std::clamp(value, gainLimit<double>(-1), gainLimit<double>(1));
    case model::EqField::Q:
        return std::clamp(value, double{kMinQ}, double{kMaxQ});
    default:
        return std::nullopt;
    }
}

// The band property names, band after band, each band's in the order of kFields; made once, as
// state loads and saves compare every position's bands by them.
constexpr std::size_t kNumBandProperties = EQParameterWrapper::kNumBands * std::size(kFields);
const std::array<std::string, kNumBandProperties>& bandPropertyNames() {
    static const auto names = [] {
        std::array<std::string, kNumBandProperties> made;
        for (std::size_t k = 0; k < kNumBandProperties; ++k)
            made[k] = model::eqBandPropertyName(static_cast<std::uint32_t>(k / std::size(kFields)),
                                                kFields[k % std::size(kFields)]);
        return made;
    }();
    return names;
}

model::EqField fieldOf(std::size_t property) {
    return kFields[property % std::size(kFields)];
}

// A band member as a chunk or a tree gives it: a flag, a whole number (the reader gives non-negative
// ones as unsigned), a real, or none of them.
using BandInput = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double>;

BandInput bandInput(const nlohmann::json& member) {
    if (member.is_boolean())
        return member.get<bool>();
    if (member.is_number_unsigned())
        return member.get<std::uint64_t>();
    if (member.is_number_integer())
        return member.get<std::int64_t>();
    if (member.is_number_float())
        return member.get<double>();
    return {};
}

// As the value would come back from the chunk bandsToJson writes.
BandInput bandInput(const ValueVariant& value) {
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag;
    if (const auto* number = std::get_if<std::int32_t>(&value))
        return std::int64_t{*number};
    if (const auto* real = std::get_if<double>(&value))
        return *real;
    return {};
}

// The value a band property takes for a member: a flag for "enabled", a whole number within the
// types for "type", a real within the parameter's range for the others; none for anything else.
std::optional<ValueVariant> storedBandValue(model::EqField field, const BandInput& input) {
    if (field == model::EqField::Enabled) {
        if (const auto* flag = std::get_if<bool>(&input))
            return ValueVariant(*flag);
        return std::nullopt;
    }
    if (field == model::EqField::Type) {
        if (const auto* number = std::get_if<std::uint64_t>(&input))
            return ValueVariant(static_cast<std::int32_t>(std::min<std::uint64_t>(*number, kLastType)));
        if (const auto* number = std::get_if<std::int64_t>(&input))
            return ValueVariant(static_cast<std::int32_t>(std::clamp<std::int64_t>(*number, 0, kLastType)));
        return std::nullopt;
    }
    std::optional<double> real;
    if (const auto* number = std::get_if<std::uint64_t>(&input))
        real = static_cast<double>(*number);
    else if (const auto* whole = std::get_if<std::int64_t>(&input))
        real = static_cast<double>(*whole);
    else if (const auto* value = std::get_if<double>(&input))
        real = *value;
    if (!real)
        return std::nullopt;
    if (const auto clamped = clampedBandValue(field, *real))
        return ValueVariant(*clamped);
    return std::nullopt;
}

} // namespace

nlohmann::json EQParameterWrapper::bandsToJson(const ValueTree& position) {
    nlohmann::json bands = nlohmann::json::object();
    const auto& names = bandPropertyNames();
    for (std::size_t k = 0; k < names.size(); ++k) {
        const ValueVariant value = position.getProperty(names[k]);
        if (const auto* flag = std::get_if<bool>(&value))
            bands[names[k]] = *flag;
        else if (const auto* number = std::get_if<std::int32_t>(&value))
            bands[names[k]] = *number;
        else if (const auto* real = std::get_if<double>(&value))
            bands[names[k]] = *real;
    }
    return bands;
}

bool EQParameterWrapper::sameBands(const ValueTree& a, const ValueTree& b) {
    for (const std::string& name : bandPropertyNames()) {
        const ValueVariant first = a.getProperty(name);
        const ValueVariant second = b.getProperty(name);
        const auto* x = std::get_if<double>(&first);
        const auto* y = std::get_if<double>(&second);
        // A value that went through a parameter and back differs in its last float bits: no
        // user's edit is that small.
        if (x != nullptr && y != nullptr) {
            if (!(std::fabs(*x - *y) <= kSameValueTolerance * std::max(std::fabs(*x), std::fabs(*y))))
                return false;
        } else if (!(first == second)) {
            return false;
        }
    }
    return true;
}

void EQParameterWrapper::bandsFromJson(ValueTree position, const nlohmann::json& bands) {
    if (!position.isValid() || !bands.is_object())
        return;
    const auto& names = bandPropertyNames();
    for (std::size_t k = 0; k < names.size(); ++k) {
        const auto found = bands.find(names[k]);
        if (found == bands.end())
            continue;
        if (const auto value = storedBandValue(fieldOf(k), bandInput(*found)))
            position.setProperty(names[k], *value);
    }
}

void EQParameterWrapper::copyBands(const ValueTree& from, ValueTree to) {
    if (!to.isValid())
        return;
    const auto& names = bandPropertyNames();
    for (std::size_t k = 0; k < names.size(); ++k)
        if (const auto value = storedBandValue(fieldOf(k), bandInput(from.getProperty(names[k]))))
            to.setProperty(names[k], *value);
}

EQParameterWrapper::EQParameterWrapper(AudioPluginBase* plugin) : plugin(plugin) {}

EQParameterWrapper::~EQParameterWrapper() {
    destroyAttachments();
}

void EQParameterWrapper::registerParameters() {
    const EqFormats& formats = eqFormats();
    const int first = plugin->addParameter("eqEnabled", "EQ On", formats.onOff, nullptr, nullptr,
                                           kEqOnByDefault, false, -1);
    firstParameterIndex = static_cast<std::uint32_t>(first);
    for (std::uint32_t band = 0; band < kNumBands; ++band) {
        const std::string id = "eq" + std::to_string(band);
        const std::string name = "EQ/" + std::to_string(band + 1) + "/";
        plugin->addParameter((id + "enabled").c_str(), (name + "On").c_str(), formats.onOff, nullptr, nullptr,
                             kBandOffByDefault, false, -1);
        plugin->addParameter((id + "type").c_str(), (name + "Type").c_str(), formats.type, nullptr, nullptr,
                             kPeakType, false, -1);
        plugin->addParameter((id + "frequency").c_str(), (name + "Frequency").c_str(), formats.frequency,
                             nullptr, nullptr, kDefaultFrequencies[band], false, -1);
        plugin->addParameter((id + "gain").c_str(), (name + "Gain").c_str(), formats.gain, nullptr, nullptr,
                             kUnityGain, false, -1);
        plugin->addParameter((id + "q").c_str(), (name + "Q").c_str(), formats.q, nullptr, nullptr, kDefaultQ,
                             false, -1);
    }
}

void EQParameterWrapper::checkBands(const ValueTree& candidate) const {
    using model::EqField;
    for (std::uint32_t band = 0; band < kNumBands; ++band) {
        checkKind<bool>(candidate, model::eqBandPropertyName(band, EqField::Enabled));
        checkKind<std::int32_t>(candidate, model::eqBandPropertyName(band, EqField::Type));
        checkKind<double>(candidate, model::eqBandPropertyName(band, EqField::Frequency));
        checkKind<double>(candidate, model::eqBandPropertyName(band, EqField::Gain));
        checkKind<double>(candidate, model::eqBandPropertyName(band, EqField::Q));
    }
}

void EQParameterWrapper::bindPosition(const ValueTree& newPosition) {
    // `position` keeps naming the node the bands are bound to, so that a binding left on a node
    // that has gone from the data model can be found and dropped.
    if (!newPosition.isValid())
        return;
    // Checked up front: a half-rebound equaliser would leave bands of two positions on the
    // parameters. Nothing below can fail on the kinds once they are checked.
    checkBands(newPosition);
    position = newPosition;

    using model::EqField;
    const auto property = [this](std::uint32_t band, EqField field) {
        return position.makePropertyValue(model::eqBandPropertyName(band, field));
    };
    // The attachments made at the first binding are kept and re-pointed: a registration made while
    // a host thread notifies is only applied at the GUI thread's next notification, and a gesture
    // ending on that thread meanwhile would never reach the new position.
    if (hasEveryAttachment()) {
        for (std::uint32_t band = 0; band < kNumBands; ++band) {
            enabled[band].referTo(property(band, EqField::Enabled));
            frequency[band].referTo(property(band, EqField::Frequency));
            gain[band].referTo(property(band, EqField::Gain));
            q[band].referTo(property(band, EqField::Q));
            type[band].referTo(property(band, EqField::Type));
        }
        return;
    }
    destroyAttachments();
    enabled.reserve(kNumBands);
    frequency.reserve(kNumBands);
    gain.reserve(kNumBands);
    q.reserve(kNumBands);
    type.reserve(kNumBands);
    constexpr bool kGestureMode = true;
    for (std::uint32_t band = 0; band < kNumBands; ++band) {
        const auto index = [&](Field field) {
            return static_cast<std::int32_t>(parameterIndex(band, field));
        };
        emplaceBoolAttachment(enabled, plugin, index(Field::Enabled), property(band, EqField::Enabled),
                              kGestureMode);
        emplaceDoubleAttachment(frequency, plugin, index(Field::Frequency),
                                property(band, EqField::Frequency), kGestureMode);
        emplaceDoubleAttachment(gain, plugin, index(Field::Gain), property(band, EqField::Gain),
                                kGestureMode);
        emplaceDoubleAttachment(q, plugin, index(Field::Q), property(band, EqField::Q), kGestureMode);
        emplaceIntAttachment(type, plugin, index(Field::Type), property(band, EqField::Type), kGestureMode);
    }
}

void EQParameterWrapper::storeParametersInPosition() {
    const auto store = [](auto& attachments) {
        for (auto& attachment : attachments)
            attachment.storeParameterIfDifferent();
    };
    store(enabled);
    store(type);
    store(frequency);
    store(gain);
    store(q);
}

void EQParameterWrapper::unbind() {
    if (!hasEveryAttachment()) {
        destroyAttachments();
        position = ValueTree();
        return;
    }
    // The attachments stay registered (see bindPosition), each on a value of its own that holds
    // its parameter's: an edit lands in no node, and the next binding re-points them.
    const auto detach = [this](auto& attachments, Field field) {
        using Attachment = typename std::decay_t<decltype(attachments)>::value_type;
        for (std::uint32_t band = 0; band < kNumBands; ++band) {
            const auto index = static_cast<int>(parameterIndex(band, field));
            Value own;
            own.setValue(Attachment::fromParameter(plugin->getParameterMappedValue(index)));
            attachments[band].referTo(own);
        }
    };
    detach(enabled, Field::Enabled);
    detach(frequency, Field::Frequency);
    detach(gain, Field::Gain);
    detach(q, Field::Q);
    detach(type, Field::Type);
    position = ValueTree();
}

bool EQParameterWrapper::hasEveryAttachment() const {
    return enabled.size() == kNumBands && frequency.size() == kNumBands && gain.size() == kNumBands &&
           q.size() == kNumBands && type.size() == kNumBands;
}

void EQParameterWrapper::destroyAttachments() {
    // Each attachment leaves the plug-in's observers as it goes.
    destroyFromLast(enabled);
    destroyFromLast(frequency);
    destroyFromLast(gain);
    destroyFromLast(q);
    destroyFromLast(type);
}

} // namespace halvo::tarrow

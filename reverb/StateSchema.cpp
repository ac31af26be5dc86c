/*
 * Builds the property names that the data model stores and checks a loaded tree before it replaces
 * the model. Equaliser and cut-off names append a decimal number to fixed parts. Microphone rows
 * come from a linear search of the fixed name list. A tree is moved in only when its root has the
 * data model type.
 */
#include "reverb/StateSchema.h"

#include "value/ValueTree.h"

#include <utility>

namespace halvo::tarrow::model {

namespace {

const char* fieldName(EqField field) noexcept {
    switch (field) {
    case EqField::Enabled:
        return ids::kEnabled;
    case EqField::Type:
        return ids::kType;
    case EqField::Frequency:
        return ids::kFrequency;
    case EqField::Gain:
        return ids::kGain;
    case EqField::Q:
        return ids::kQ;
    }
    // Reached only for a value outside the enumerators, which falls back to the enabled name.
    return ids::kEnabled;
}

} // namespace

std::string eqBandPropertyName(std::uint32_t band, EqField field) {
    // For example, band 2 with Gain gives "idEq2gain".
    return ids::kIdEq + std::to_string(band) + fieldName(field);
}

std::string cutOffOverridePropertyName(std::uint32_t microphone) {
    return ids::kCutOffOverride + std::to_string(microphone);
}

std::optional<std::uint32_t> microphoneRow(std::string_view name) noexcept {
    for (std::uint32_t row = 0; row < kNumMicrophones; ++row)
        if (kMicrophoneNames[row] == name)
            return row;
    return std::nullopt;
}

bool isDataModelRoot(const ValueTree& tree) {
    return tree.isValid() && tree.getType() == ids::kDataModel;
}

bool replaceDataModel(ValueTree& dataModel, ValueTree&& loaded) {
    if (!isDataModelRoot(loaded))
        return false;
    dataModel = std::move(loaded);
    return true;
}

} // namespace halvo::tarrow::model

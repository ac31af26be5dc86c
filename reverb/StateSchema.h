#pragma once
// The names and shape of the data model tree. Every node type and property name the plug-in
// stores lives here; nobody else spells one.
//
//   "dataModel"                 root: "version" (int 1)
//     "tarrow"                  position list: "currentPositionIndex" (int, -1 = none)
//       "inputConfigImpulse"    one listening position, in the order added
//         "position"            child 0: stereo variant, strips "Left" and "Right"
//         "position"            child 1: mono variant, strip "Mono" (saved, read by nobody)
//
// The names are constant character arrays: they are constant-initialised, so no static
// initialiser elsewhere can ever see them unset. Main thread only, like the tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvo {
class ValueTree;
}

namespace halvo::tarrow::model {

namespace ids {
inline constexpr char kDataModel[] = "dataModel";
inline constexpr char kVersion[] = "version";
inline constexpr char kTarrow[] = "tarrow";
inline constexpr char kCurrentPositionIndex[] = "currentPositionIndex";
inline constexpr char kInputConfigImpulse[] = "inputConfigImpulse";
inline constexpr char kPosition[] = "position";
inline constexpr char kLeft[] = "Left";
inline constexpr char kRight[] = "Right";
inline constexpr char kMono[] = "Mono";

// Variant (position) properties.
inline constexpr char kIdGain[] = "idGain";
inline constexpr char kIdTitle[] = "idTitle";
inline constexpr char kEqEnabled[] = "eq_enabled";
inline constexpr char kDrySolo[] = "drySolo";
inline constexpr char kDryMute[] = "dryMute";
inline constexpr char kDryDelay[] = "dryDelay";
inline constexpr char kInputGainVector[] = "inputGainVector";

// Parts of the equaliser band names: "idEq" + band + field.
inline constexpr char kIdEq[] = "idEq";
inline constexpr char kEnabled[] = "enabled";
inline constexpr char kType[] = "type";
inline constexpr char kFrequency[] = "frequency";
inline constexpr char kGain[] = "gain";
inline constexpr char kQ[] = "q";

// Channel-strip properties; "cutOffOverride" is followed by the microphone number.
inline constexpr char kWetGainMatrix[] = "wetGainMatrix";
inline constexpr char kDelayMatrix[] = "delayMatrix";
inline constexpr char kPositionIndex[] = "positionIndex";
inline constexpr char kAngle[] = "angle";
inline constexpr char kWetSolo[] = "wetSolo";
inline constexpr char kCutOffOverride[] = "cutOffOverride";
} // namespace ids

inline constexpr std::int32_t kDataModelVersion = 1;
inline constexpr std::int32_t kNoPosition = -1;
inline constexpr std::uint32_t kNumEqBands = 5;
// Rows of the strip matrices: the data pack's microphones, in its fixed order.
inline constexpr std::uint32_t kNumMicrophones = 9;
// Columns of the strip matrices and entries of the per-speaker lists: speaker bits 0 to 50.
inline constexpr std::uint32_t kNumSpeakerColumns = 51;
inline constexpr std::uint64_t kStereoInput = 3; // Left | Right
inline constexpr std::uint64_t kMonoInput = 4;   // the centre bit

// The data pack's microphone order, which is the row order of every strip matrix.
inline constexpr std::string_view kMicrophoneNames[kNumMicrophones] = {"L",  "C",  "R",   "SL", "SR",
                                                                       "WA", "WB", "MLL", "MLR"};

enum class EqField { Enabled, Type, Frequency, Gain, Q };

// "idEq0enabled" ... "idEq4q"; any band number is spelled as given.
std::string eqBandPropertyName(std::uint32_t band, EqField field);
// "cutOffOverride0" ... "cutOffOverride8".
std::string cutOffOverridePropertyName(std::uint32_t microphone);

// Matrix row of a microphone named as the data pack names it; none for a name it does not use.
// Onset overrides are found through this, so a pack that lacks a microphone cannot shift the
// overrides of the ones after it.
std::optional<std::uint32_t> microphoneRow(std::string_view name) noexcept;

// Whether a tree may become the data model: a valid node of type "dataModel". Whatever else it
// holds is read defensively by the accessors.
bool isDataModelRoot(const ValueTree& tree);

// Move-assigns `loaded` to `dataModel` only when it is a data model root (nobody is told, as with
// any move assignment); otherwise leaves `dataModel` as it was and returns false.
bool replaceDataModel(ValueTree& dataModel, ValueTree&& loaded);

} // namespace halvo::tarrow::model

#pragma once
// Typed reads and writes of one listening position: its variant node ("position") and its channel
// strips ("Left", "Right", "Mono"). Everything outside this folder reads and writes positions
// through these, never by property name. Main thread only.
//
// A reader with a default gives it for an invalid node or a missing property and never fails
// then. Every reader throws std::bad_variant_access (the wrong-kind failure) for a property that
// holds another kind, and the readers without a default also for a missing one. Writers go
// through ValueTree::setProperty, so listeners hear every change and no equal write; a write to
// an invalid node does nothing.

#include "reverb/StateSchema.h"
#include "value/ValueTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::tarrow::model {

// Rows of microphones, columns of speaker bits, as stored.
using Matrix = std::vector<std::vector<double>>;

// Channel strips.

// The first strip "Left" for speaker value 1, "Right" for 2, "Mono" for any other; invalid when
// the position has none.
ValueTree getChannel(const ValueTree& position, std::uint64_t speakerBit);
// 1 for "Left", 2 for "Right", 4 for "Mono"; none for any other node.
std::optional<std::uint64_t> channelSpeakerBit(const ValueTree& channel);

// Variant (position) properties, with their defaults when absent.
double getGain(const ValueTree& position);       // 1.0
std::string getTitle(const ValueTree& position); // empty
bool getDrySolo(const ValueTree& position);      // false
bool getDryMute(const ValueTree& position);      // false
double getDryDelay(const ValueTree& position);   // 0.0
// Every element must be a double; a missing vector fails.
std::vector<double> getInputGainVector(const ValueTree& position);

void setGain(ValueTree position, double gain);
void setTitle(ValueTree position, const std::string& title);
void setDrySolo(ValueTree position, bool solo);
void setDryMute(ValueTree position, bool mute);
void setDryDelay(ValueTree position, double seconds);
void setInputGainVector(ValueTree position, const std::vector<double>& gains);

// Equaliser bands 0 to 4; a missing band property fails.
bool getEqBandEnabled(const ValueTree& position, std::uint32_t band);
std::int32_t getEqBandType(const ValueTree& position, std::uint32_t band);
double getEqBandFrequency(const ValueTree& position, std::uint32_t band);
double getEqBandGain(const ValueTree& position, std::uint32_t band);
double getEqBandQ(const ValueTree& position, std::uint32_t band);

void setEqBandEnabled(ValueTree position, std::uint32_t band, bool enabled);
void setEqBandType(ValueTree position, std::uint32_t band, std::int32_t type);
void setEqBandFrequency(ValueTree position, std::uint32_t band, double hertz);
void setEqBandGain(ValueTree position, std::uint32_t band, double gain);
void setEqBandQ(ValueTree position, std::uint32_t band, double q);

// Channel-strip properties.
std::optional<std::int32_t> getPositionIndex(const ValueTree& channel);
std::optional<std::int32_t> getAngle(const ValueTree& channel);
// All stored flags (each must be a bool); nine false flags when the list is missing.
std::vector<bool> getWetSolos(const ValueTree& channel);
// The override of microphone row `microphone`, narrowed to single precision.
std::optional<float> getCutOffOverride(const ValueTree& channel, std::uint32_t microphone);
// The same by the data pack's microphone name; none for a name the pack order does not hold.
std::optional<float> getCutOffOverride(const ValueTree& channel, std::string_view microphoneName);
// The whole stored matrix under `key` (ids::kWetGainMatrix or ids::kDelayMatrix), rows and
// columns as stored; a missing matrix or a cell that is not a double fails.
Matrix getMatrix(const ValueTree& channel, const std::string& key);

void setPositionIndex(ValueTree channel, std::int32_t positionIndex);
void setAngle(ValueTree channel, std::int32_t angle);
void setWetSolos(ValueTree channel, const std::vector<bool>& solos);
// A value writes the override; none removes it.
void setCutOffOverride(ValueTree channel, std::uint32_t microphone, std::optional<double> seconds);
void setMatrix(ValueTree channel, const std::string& key, const Matrix& matrix);

} // namespace halvo::tarrow::model

/*
 * Fills new position nodes with their default properties. buildPositionEntry makes the stereo and
 * mono variants, and buildChannelStrips gives each variant its strips and position-level defaults.
 * Each strip goes through appendStrip, which completes it with buildChannelStrip before attaching
 * it.
 */
#include "reverb/PositionBuilder.h"

#include "reverb/StateSchema.h"
#include "value/ValueVariant.h"

namespace halvo::tarrow::model {

namespace {

ValueVariant::Array filled(std::uint32_t count, const ValueVariant& value) {
    return ValueVariant::Array(count, value);
}

ValueVariant zeroMatrix() {
    // Builds kNumMicrophones rows, each its own copy of kNumSpeakerColumns zeros.
    return filled(kNumMicrophones, filled(kNumSpeakerColumns, 0.0));
}

void appendStrip(ValueTree& position, const char* type) {
    ValueTree strip(type);
    buildChannelStrip(strip);
    position.addChild(strip, -1);
}

} // namespace

double defaultEqBandFrequency(std::uint32_t band) noexcept {
    // Computed in float, then widened: band 0 gives 40, band 2 gives 840 and band 4 gives 1640 Hz.
    return static_cast<double>(40.0f + 400.0f * static_cast<float>(band));
}

ValueTree buildPositionEntry() {
    ValueTree entry(ids::kInputConfigImpulse);
    ValueTree stereo(ids::kPosition);
    buildChannelStrips(stereo, kStereoInput);
    entry.addChild(stereo, 0);
    ValueTree mono(ids::kPosition);
    buildChannelStrips(mono, kMonoInput);
    entry.addChild(mono, 1);
    return entry;
}

void buildChannelStrips(ValueTree position, std::uint64_t inputConfiguration) {
    if (inputConfiguration == kStereoInput) {
        // Left is appended before Right; any value other than kStereoInput gets the single Mono
        // strip.
        appendStrip(position, ids::kLeft);
        appendStrip(position, ids::kRight);
    } else {
        appendStrip(position, ids::kMono);
    }
    position.setProperty(ids::kIdGain, kDefaultGain);
    position.setProperty(ids::kEqEnabled, false);
    for (std::uint32_t band = 0; band < kNumEqBands; ++band) {
        position.setProperty(eqBandPropertyName(band, EqField::Enabled), false);
        position.setProperty(eqBandPropertyName(band, EqField::Type), std::int32_t{0});
        position.setProperty(eqBandPropertyName(band, EqField::Frequency), defaultEqBandFrequency(band));
        position.setProperty(eqBandPropertyName(band, EqField::Gain), 1.0);
        position.setProperty(eqBandPropertyName(band, EqField::Q), kDefaultEqBandQ);
    }
    // Dry mute and dry delay are not written here, so their readers give false and 0.0.
    position.setProperty(ids::kDrySolo, false);
    position.setProperty(ids::kInputGainVector, filled(kNumSpeakerColumns, 0.0));
}

void buildChannelStrip(ValueTree channel) {
    channel.setProperty(ids::kWetGainMatrix, zeroMatrix());
    channel.setProperty(ids::kDelayMatrix, zeroMatrix());
    channel.setProperty(ids::kAngle, std::int32_t{0});
    channel.setProperty(ids::kWetSolo, filled(kNumSpeakerColumns, false));
}

} // namespace halvo::tarrow::model

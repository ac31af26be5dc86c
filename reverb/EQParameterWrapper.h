#pragma once
// Binds the 25 equaliser band parameters to the band properties of the current listening
// position. The tree holds each band as the parameter's plain value; the attachments run in
// gesture mode, so host automation alone never writes the tree, while a gesture's end does, and a
// new binding sets all 25 parameters from the position at once.
//
// Also the home of the curve the editor's script object fills and reads. Main thread only, no
// lock, like the tree.

#include "value/ValueParameterAttachment.h"
#include "value/ValueTree.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

class AudioPluginBase;

namespace halvo::tarrow {

class EQParameterWrapper {
  public:
    static constexpr std::uint32_t kNumBands = 5;
    static constexpr std::uint32_t kParametersPerBand = 5;
    // "eqEnabled" and the five fields of every band.
    static constexpr std::uint32_t kNumParameters = 1 + kNumBands * kParametersPerBand;

    // Band parameters follow "eqEnabled" five per band in this order.
    enum class Field : std::uint32_t { Enabled = 1, Type = 2, Frequency = 3, Gain = 4, Q = 5 };

    explicit EQParameterWrapper(AudioPluginBase* plugin);
    ~EQParameterWrapper();
    EQParameterWrapper(const EQParameterWrapper&) = delete;
    EQParameterWrapper& operator=(const EQParameterWrapper&) = delete;

    // Registers "eqEnabled" and "eq0enabled" ... "eq4q" with their formats and defaults and keeps
    // the index of "eqEnabled". Part of the plug-in's init, before any binding.
    void registerParameters();

    // Rebinds every band to `position`. An invalid position leaves the bindings (and the position
    // they are bound to) where they were.
    // A band property that is missing or of another kind throws std::bad_variant_access before
    // anything changes, so the wrapper stays whole on the previous position.
    void bindPosition(const ValueTree& position);

    // Writes the 25 band parameters into the bound position where they differ from it, as the
    // end of an edit gesture on each would. A state load uses it after applying its parameters,
    // which come without gestures.
    void storeParametersInPosition();

    // Drops every binding and the position (the parameters keep their values, the attachments
    // their registrations). For a bound position that has left the data model: an edit must not
    // land in a detached node.
    void unbind();

    // The position whose bands are bound; invalid while nothing is bound.
    const ValueTree& getPosition() const { return position; }
    bool isBound() const { return position.isValid(); }

    std::uint32_t getFirstParameterIndex() const { return firstParameterIndex; }
    void setFirstParameterIndex(std::uint32_t index) { firstParameterIndex = index; }
    std::uint32_t parameterIndex(std::uint32_t band, Field field) const {
        return firstParameterIndex + kParametersPerBand * band + static_cast<std::uint32_t>(field);
    }

    // A position's bands as a state chunk keeps them: one member per band property of the tree
    // ("idEq0enabled" ... "idEq4q") with its stored value.
    static nlohmann::json bandsToJson(const ValueTree& position);
    // Whether two positions hold the same band properties: doubles within a millionth of each
    // other (a parameter's float round trip), every other value exact, missing ones included.
    static bool sameBands(const ValueTree& a, const ValueTree& b);
    // Writes the members of bands that name a band property and hold a value of its kind, clamped
    // to its parameter's range; any other member is skipped. Never throws for the chunk's content.
    static void bandsFromJson(ValueTree position, const nlohmann::json& bands);
    // Writes `from`'s band properties into `to` as bandsFromJson(to, bandsToJson(from)) would,
    // without the chunk in between.
    static void copyBands(const ValueTree& from, ValueTree to);

    // Filled and read by the editor's curve operations; one value in dB per requested point.
    std::vector<float>& getCurve() { return curve; }
    const std::vector<float>& getCurve() const { return curve; }

  private:
    void checkBands(const ValueTree& candidate) const;
    bool hasEveryAttachment() const;
    void destroyAttachments();

    ValueTree position; // never listened to: the attachments listen to their properties
    AudioPluginBase* plugin;
    std::vector<float> curve;
    std::vector<BoolParameterAttachment> enabled;
    std::vector<IntParameterAttachment> type;
    std::vector<DoubleParameterAttachment> frequency;
    std::vector<DoubleParameterAttachment> gain;
    std::vector<DoubleParameterAttachment> q;
    std::uint32_t firstParameterIndex = 0;
};

} // namespace halvo::tarrow

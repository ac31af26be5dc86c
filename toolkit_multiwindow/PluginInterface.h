#pragma once
// The plug-in object as the adapters and the editor see it. The order of the operations below is
// the object's slot order and part of the contract with the adapters: append, never reorder.

#include "toolkit_multiwindow/HostTimeInfo.h"
#include "toolkit_multiwindow/MidiEvent.h"
#include "toolkit_multiwindow/PluginUtility.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Toolkit {

class PluginObserver;

class PluginInterface {
  public:
    virtual ~PluginInterface() = default;

    // Deletes the object; adapters release it with this.
    virtual void destroy() = 0;
    virtual int getInterfaceVersion() = 0;

    // Identity.
    virtual std::uint32_t getPluginCode() = 0;
    virtual std::uint32_t getManufacturerCode() = 0;
    virtual std::uint32_t getVersion() = 0;
    virtual const char* getProductText() = 0;
    virtual const char* getManufacturerText() = 0;
    virtual const char* getVersionText() = 0;

    // String-keyed requests and events; true when the key was understood.
    virtual bool queryProperty(const char* key, void* data, int size) = 0;

    virtual void addObserver(PluginObserver* observer, int what) = 0;
    virtual void removeObserver(PluginObserver* observer, int what) = 0;

    // Buses and channels.
    virtual bool isInstrument() = 0;
    virtual int getNumOutputs() = 0;
    virtual int getNumInputs() = 0;
    virtual int getNumMidiInputs() = 0;
    virtual int getNumMidiOutputs() = 0;
    virtual int getNumSideChainInputs() = 0;
    virtual std::uint32_t getSideChainConfig() = 0;
    virtual void setSideChainActive(bool active) = 0;

    // Processing set-up.
    virtual void setSampleRate(float rate) = 0;
    virtual void setBlockSize(int size) = 0;
    virtual void setProcessingOption(int option) = 0;
    virtual void setOffline(bool offline) = 0;
    virtual float getSampleRate() = 0;
    virtual int getBlockSize() = 0;
    virtual int getProcessingOption() = 0;
    virtual bool isOffline() = 0;
    virtual void reset() = 0;
    virtual bool start() = 0;
    virtual bool isStarted() = 0;
    virtual void stop() = 0;

    // MIDI events.
    virtual MidiEvent* getMidiOutputEvents() = 0;
    virtual int getNumMidiOutputEvents() = 0;
    virtual void addMidiInputEvents(const MidiEvent* events, int count) = 0;

    // The block entry, on the host's audio thread.
    virtual void process(float** inputs, float** outputs, int numSamples) = 0;

    // State chunk.
    virtual int getState(char** data) = 0;
    virtual void freeState(char* data) = 0;
    virtual bool setState(const char* data, int size) = 0;

    virtual int getLatency() = 0;
    virtual int getTailLength() = 0;

    // Parameters.
    virtual int getParameterCount() = 0;
    virtual const char* getParameterId(int index) = 0;
    virtual int getParameterIndex(const char* id) = 0;
    virtual const char* getParameterName(int index) = 0;
    virtual float getParameterDefaultValue(int index) = 0;
    virtual float getParameterValue(int index) = 0;
    virtual void setParameterValue(int index, float value) = 0;
    // out gets at most kUnsizedTextBufferSize bytes, its NUL included.
    virtual void getParameterEditString(int index, float value, char* out) = 0;
    virtual float getParameterValueFromEditString(int index, const char* text) = 0;
    // out gets at most kUnsizedTextBufferSize bytes, its NUL included.
    virtual void getParameterDisplayString(int index, float value, char* out) = 0;
    virtual const char* getParameterDisplaySuffix(int index) = 0;
    virtual bool isParameterEditing(int index) = 0;
    virtual bool isParameterAutomatable(int index) = 0;

    // Channel configuration in the older 27-bit speaker masks.
    virtual bool isChannelConfigSupported(std::uint32_t legacyIn, std::uint32_t legacyOut,
                                          std::uint32_t outputCount) = 0;
    virtual void setupChannelConfig(std::uint32_t legacyIn, std::uint32_t legacyOut,
                                    std::uint32_t outputCount) = 0;
    virtual void queryChannelConfig(std::uint32_t* inMask, std::uint32_t* outMask,
                                    std::uint32_t* outputCount) = 0;

    // Note expressions.
    virtual int getNoteExpressionCount() = 0;
    virtual int getNoteExpressionTypeId(int index) = 0;
    virtual const char* getNoteExpressionTitle(int index) = 0;
    virtual const char* getNoteExpressionShortTitle(int index) = 0;
    virtual const char* getNoteExpressionUnits(int index) = 0;
    virtual float getNoteExpressionDefault(int index) = 0;
    virtual std::uint32_t getNoteExpressionFlags(int index) = 0;
    // out gets at most kUnsizedTextBufferSize bytes, its NUL included.
    virtual void getNoteExpressionString(std::uint32_t typeId, float value, char* out) = 0;
    virtual float getNoteExpressionValue(std::uint32_t typeId, const char* text) = 0;

    // Keyswitches.
    virtual int getKeyswitchCount() = 0;
    virtual int getKeyswitchTypeId(int index) = 0;
    virtual const char* getKeyswitchTitle(int index) = 0;
    virtual const char* getKeyswitchShortTitle(int index) = 0;
    virtual std::uint32_t getKeyswitchMin(int index) = 0;
    virtual std::uint32_t getKeyswitchMax(int index) = 0;

    virtual int getParameterHostId(int index) = 0;
    virtual int getParameterIndexFromHostIndex(int hostId) = 0;

    // Channel configuration in speaker-layout masks.
    virtual bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                            std::uint32_t outputCount) = 0;
    virtual void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask,
                                      std::uint32_t outputCount) = 0;
    virtual void getChannelConfig3D(std::uint64_t* inMask, std::uint64_t* outMask,
                                    std::uint32_t* outputCount) = 0;
    virtual std::uint64_t getSideChainConfig3D() = 0;

    virtual bool notifyObservers(int what, void* data) = 0;
    virtual bool setMeta(const nlohmann::json& meta) = 0;
    virtual void init() = 0;
    virtual void reservedHook() = 0;
    virtual std::string reservedText() = 0;

    // State as JSON values.
    virtual nlohmann::json saveState() = 0;
    virtual bool loadState(const nlohmann::json& data) = 0;
    virtual nlohmann::json saveParameters() = 0;
    virtual void loadParameters(const nlohmann::json& parameters) = 0;
    virtual nlohmann::json saveCustom() = 0;
    virtual bool loadCustom(const nlohmann::json& custom) = 0;

    // Parameters, continued.
    virtual float getParameterMappedValue(int index) = 0;
    virtual void setParameterMappedValue(int index, float mappedValue) = 0;
    virtual void setParameterEditing(int index, bool editing) = 0;
    virtual void setParameterName(int index, const std::string& name) = 0;
    virtual void setParameterDefaultValue(int index, float normalisedDefault) = 0;
    virtual std::shared_ptr<PluginUtility::ParameterFormat> getParameterFormat(int index) = 0;
    virtual int addParameter(const char* id, const char* name,
                             std::shared_ptr<PluginUtility::ParameterFormat> format, float* boundValue,
                             bool* boundChanged, float defaultMappedValue, bool automatable, int hostId) = 0;
    virtual void applyParameterChange(int index) = 0;
    virtual void applyParameterChanges() = 0;

    virtual HostTimeInfo* getHostTimeInfo() = 0;
    virtual bool reservedFlag() = 0;
    virtual void setLatency(int samples) = 0;
    virtual void addNoteExpression(std::uint32_t typeId, const char* title, const char* shortTitle,
                                   const char* units, std::uint32_t flags,
                                   std::shared_ptr<PluginUtility::ParameterFormat> format,
                                   float defaultValue) = 0;
    virtual void addKeyswitch(std::uint32_t typeId, const char* title, const char* shortTitle,
                              std::uint32_t minKey, std::uint32_t maxKey) = 0;
    virtual std::string getHostName() = 0;
    virtual std::string getPluginFormat() = 0;
    virtual void processBypassed(float** inputs, float** outputs, int numSamples) = 0;

    // The text operations without a size write at most this many bytes: the smallest buffer any
    // caller hands in.
    static constexpr int kUnsizedTextBufferSize = 64;
};

} // namespace Toolkit

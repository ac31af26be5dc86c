#pragma once
// A plug-in without the parameter "bypass": every plug-in built on the framework has one (the
// final class adds it), so this one wraps a FakePlugin and hides its last parameter, the bypass,
// forwarding everything else.

#include "support/FakePlugin.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>

namespace halvo::test::aax {

class NoBypassPlugin final : public AudioPluginBase {
  public:
    explicit NoBypassPlugin(FakePluginConfig config) : inner(new FinalFakePlugin(std::move(config))) {
        inner->init();
    }
    ~NoBypassPlugin() override {
        if (inner != nullptr)
            inner->destroy();
    }

    FinalFakePlugin& wrapped() { return *inner; }

    // The hidden parameter.
    int getParameterCount() override { return inner->getParameterCount() - 1; }
    int getParameterIndex(const char* id) override {
        return std::strcmp(id, "bypass") == 0 ? -1 : inner->getParameterIndex(id);
    }

    void destroy() override { delete this; }
    int getInterfaceVersion() override { return inner->getInterfaceVersion(); }
    std::uint32_t getPluginCode() override { return inner->getPluginCode(); }
    std::uint32_t getManufacturerCode() override { return inner->getManufacturerCode(); }
    std::uint32_t getVersion() override { return inner->getVersion(); }
    const char* getProductText() override { return inner->getProductText(); }
    const char* getManufacturerText() override { return inner->getManufacturerText(); }
    const char* getVersionText() override { return inner->getVersionText(); }
    bool queryProperty(const char* key, void* data, int size) override {
        return inner->queryProperty(key, data, size);
    }
    void addObserver(Toolkit::PluginObserver* observer, int what) override {
        inner->addObserver(observer, what);
    }
    void removeObserver(Toolkit::PluginObserver* observer, int what) override {
        inner->removeObserver(observer, what);
    }
    bool isInstrument() override { return inner->isInstrument(); }
    int getNumOutputs() override { return inner->getNumOutputs(); }
    int getNumInputs() override { return inner->getNumInputs(); }
    int getNumMidiInputs() override { return inner->getNumMidiInputs(); }
    int getNumMidiOutputs() override { return inner->getNumMidiOutputs(); }
    int getNumSideChainInputs() override { return inner->getNumSideChainInputs(); }
    void setSideChainActive(bool active) override { inner->setSideChainActive(active); }
    void setSampleRate(float rate) override { inner->setSampleRate(rate); }
    void setBlockSize(int size) override { inner->setBlockSize(size); }
    void setOffline(bool offline) override { inner->setOffline(offline); }
    float getSampleRate() override { return inner->getSampleRate(); }
    int getBlockSize() override { return inner->getBlockSize(); }
    int getProcessingOption() override { return inner->getProcessingOption(); }
    bool isOffline() override { return inner->isOffline(); }
    bool start() override { return inner->start(); }
    bool isStarted() override { return inner->isStarted(); }
    void stop() override { inner->stop(); }
    Toolkit::MidiEvent* getMidiOutputEvents() override { return inner->getMidiOutputEvents(); }
    int getNumMidiOutputEvents() override { return inner->getNumMidiOutputEvents(); }
    void addMidiInputEvents(const Toolkit::MidiEvent* events, int count) override {
        inner->addMidiInputEvents(events, count);
    }
    void process(float** inputs, float** outputs, int numSamples) override {
        inner->process(inputs, outputs, numSamples);
    }
    int getState(char** data) override { return inner->getState(data); }
    void freeState(char* data) override { inner->freeState(data); }
    bool setState(const char* data, int size) override { return inner->setState(data, size); }
    int getLatency() override { return inner->getLatency(); }
    const char* getParameterId(int index) override { return inner->getParameterId(index); }
    const char* getParameterName(int index) override { return inner->getParameterName(index); }
    float getParameterDefaultValue(int index) override { return inner->getParameterDefaultValue(index); }
    float getParameterValue(int index) override { return inner->getParameterValue(index); }
    void setParameterValue(int index, float value) override { inner->setParameterValue(index, value); }
    void getParameterEditString(int index, float value, char* out) override {
        inner->getParameterEditString(index, value, out);
    }
    float getParameterValueFromEditString(int index, const char* text) override {
        return inner->getParameterValueFromEditString(index, text);
    }
    void getParameterDisplayString(int index, float value, char* out) override {
        inner->getParameterDisplayString(index, value, out);
    }
    const char* getParameterDisplaySuffix(int index) override {
        return inner->getParameterDisplaySuffix(index);
    }
    bool isParameterEditing(int index) override { return inner->isParameterEditing(index); }
    bool isParameterAutomatable(int index) override { return inner->isParameterAutomatable(index); }
    void queryChannelConfig(std::uint32_t* in, std::uint32_t* out, std::uint32_t* count) override {
        inner->queryChannelConfig(in, out, count);
    }
    int getNoteExpressionCount() override { return 0; }
    int getNoteExpressionTypeId(int) override { return -1; }
    const char* getNoteExpressionTitle(int) override { return ""; }
    const char* getNoteExpressionShortTitle(int) override { return ""; }
    const char* getNoteExpressionUnits(int) override { return ""; }
    float getNoteExpressionDefault(int) override { return 0.0f; }
    std::uint32_t getNoteExpressionFlags(int) override { return 0; }
    void getNoteExpressionString(std::uint32_t, float, char* out) override { out[0] = '\0'; }
    float getNoteExpressionValue(std::uint32_t, const char*) override { return -1.0f; }
    int getKeyswitchCount() override { return 0; }
    int getKeyswitchTypeId(int) override { return -1; }
    const char* getKeyswitchTitle(int) override { return ""; }
    const char* getKeyswitchShortTitle(int) override { return ""; }
    std::uint32_t getKeyswitchMin(int) override { return 0; }
    std::uint32_t getKeyswitchMax(int) override { return 0; }
    int getParameterHostId(int index) override { return inner->getParameterHostId(index); }
    int getParameterIndexFromHostIndex(int hostId) override {
        return inner->getParameterIndexFromHostIndex(hostId);
    }
    bool isChannelConfigSupported3D(std::uint64_t in, std::uint64_t out, std::uint32_t count) override {
        return inner->isChannelConfigSupported3D(in, out, count);
    }
    void setupChannelConfig3D(std::uint64_t in, std::uint64_t out, std::uint32_t count) override {
        inner->setupChannelConfig3D(in, out, count);
    }
    void getChannelConfig3D(std::uint64_t* in, std::uint64_t* out, std::uint32_t* count) override {
        inner->getChannelConfig3D(in, out, count);
    }
    bool notifyObservers(int what, void* data) override { return inner->notifyObservers(what, data); }
    float getParameterMappedValue(int index) override { return inner->getParameterMappedValue(index); }
    void setParameterMappedValue(int index, float value) override {
        inner->setParameterMappedValue(index, value);
    }
    void setParameterEditing(int index, bool editing) override { inner->setParameterEditing(index, editing); }
    void setParameterName(int index, const std::string& name) override {
        inner->setParameterName(index, name);
    }
    void setParameterDefaultValue(int index, float value) override {
        inner->setParameterDefaultValue(index, value);
    }
    std::shared_ptr<Toolkit::PluginUtility::ParameterFormat> getParameterFormat(int index) override {
        return inner->getParameterFormat(index);
    }
    int addParameter(const char*, const char*, std::shared_ptr<Toolkit::PluginUtility::ParameterFormat>,
                     float*, bool*, float, bool, int) override {
        return -1;
    }
    void applyParameterChange(int index) override { inner->applyParameterChange(index); }
    void applyParameterChanges() override { inner->applyParameterChanges(); }
    Toolkit::HostTimeInfo* getHostTimeInfo() override { return inner->getHostTimeInfo(); }
    void setLatency(int samples) override { inner->setLatency(samples); }
    void addNoteExpression(std::uint32_t, const char*, const char*, const char*, std::uint32_t,
                           std::shared_ptr<Toolkit::PluginUtility::ParameterFormat>, float) override {}
    void addKeyswitch(std::uint32_t, const char*, const char*, std::uint32_t, std::uint32_t) override {}
    std::string getHostName() override { return inner->getHostName(); }
    std::string getPluginFormat() override { return inner->getPluginFormat(); }
    void postNotification(int id) override { inner->postNotification(id); }

  private:
    FinalFakePlugin* inner;
};

} // namespace halvo::test::aax

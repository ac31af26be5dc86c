#pragma once
// A small scripted AAX host over our SDK stand-ins: it scans the module through its description
// entry, creates instances through the registered create procedure, initialises them with its own
// controller, builds each instance's algorithm context from the component's declared fields and
// renders blocks, moves chunks and sends notifications as a host would.

#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_Exports.h"
#include "platform/aax/AAX_IAutomationDelegate.h"
#include "platform/aax/AAX_IController.h"
#include "platform/aax/AAX_IMIDINode.h"
#include "platform/aax/AAX_ITransport.h"
#include "platform/aax/AAX_VCollection.h"
#include "platform/aax/IACFUnknown.h"
#include "support/FakePlugin.h"
#include "toolkit_multiwindow/wrappers/aax/AaxContextLayout.h"
#include "toolkit_multiwindow/wrappers/aax/AaxWrapperParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace halvo::test::aax {

// The host's controller and automation side of one instance. Requests are recorded; with
// applyRequests the host answers a set request at once, as Pro Tools does for a plug-in's edits.
class HostController : public IACFUnknown, public AAX_IController, public AAX_IAutomationDelegate {
  public:
    struct Request {
        std::string kind; // "touch", "release", "set"
        std::string id;
        double value = 0.0;
    };

    AAX_Result GetSampleRate(AAX_CSampleRate* rate) const override {
        if (!answersSampleRate)
            return AAX_ERROR_UNIMPLEMENTED;
        *rate = sampleRate;
        return AAX_SUCCESS;
    }
    AAX_Result GetInputStemFormat(AAX_EStemFormat* stem) const override {
        *stem = inputStem;
        return AAX_SUCCESS;
    }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* stem) const override {
        *stem = outputStem;
        return AAX_SUCCESS;
    }
    AAX_Result GetSignalLatency(std::int32_t* samples) const override {
        *samples = latency;
        return AAX_SUCCESS;
    }
    AAX_Result SetSignalLatency(std::int32_t samples) override {
        latency = samples;
        ++latencyReports;
        return AAX_SUCCESS;
    }
    AAX_Result PostPacket(AAX_CFieldIndex, const void*, std::uint32_t) override { return AAX_SUCCESS; }

    AAX_Result RegisterParameter(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result UnregisterParameter(AAX_CParamID) override { return AAX_SUCCESS; }
    AAX_Result PostSetValueRequest(AAX_CParamID id, double value) const override {
        record({"set", id, value});
        return AAX_SUCCESS;
    }
    AAX_Result PostCurrentValue(AAX_CParamID, double) const override { return AAX_SUCCESS; }
    AAX_Result PostTouchRequest(AAX_CParamID id) override {
        record({"touch", id, 0.0});
        return AAX_SUCCESS;
    }
    AAX_Result PostReleaseRequest(AAX_CParamID id) override {
        record({"release", id, 0.0});
        return AAX_SUCCESS;
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex);
        return log;
    }
    void clearRequests() {
        std::lock_guard lock(mutex);
        log.clear();
    }

    AAX_EStemFormat inputStem = AAX_eStemFormat_Stereo;
    AAX_EStemFormat outputStem = AAX_eStemFormat_Stereo;
    AAX_CSampleRate sampleRate = 48000.0f;
    bool answersSampleRate = true;
    std::int32_t latency = 0;
    int latencyReports = 0;

  private:
    void record(Request request) const {
        std::lock_guard lock(mutex);
        log.push_back(std::move(request));
    }

    mutable std::mutex mutex;
    mutable std::vector<Request> log;
};

// A transport whose ticks run at a constant tempo from sample 0; it remembers the last sample
// location it was asked ticks for.
class HostTransport : public AAX_ITransport {
  public:
    AAX_Result GetCurrentTempo(double* value) const override {
        *value = tempo;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentMeter(std::int32_t* numerator, std::int32_t* denominator) const override {
        *numerator = meterNumerator;
        *denominator = meterDenominator;
        return AAX_SUCCESS;
    }
    AAX_Result IsTransportPlaying(bool* value) const override {
        *value = playing;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentTickPosition(std::int64_t* ticks) const override {
        return GetCustomTickPosition(ticks, sampleLocation);
    }
    AAX_Result GetCurrentLoopPosition(bool* looping, std::int64_t* start, std::int64_t* end) const override {
        *looping = loop;
        *start = loopStartTicks;
        *end = loopEndTicks;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentNativeSampleLocation(std::int64_t* location) const override {
        *location = sampleLocation;
        return AAX_SUCCESS;
    }
    AAX_Result GetCustomTickPosition(std::int64_t* ticks, std::int64_t location) const override {
        lastTickLocation = location;
        const double samplesPerQuarter = tempo > 0.0 ? sampleRate * 60.0 / tempo : 0.0;
        *ticks = samplesPerQuarter > 0.0
                     ? static_cast<std::int64_t>(
                           std::llround(static_cast<double>(location) * ticksPerQuarter / samplesPerQuarter))
                     : 0;
        return AAX_SUCCESS;
    }
    AAX_Result GetBarBeatPosition(std::int32_t* outBars, std::int32_t* outBeats, std::int64_t* displayTicks,
                                  std::int64_t) const override {
        *outBars = bars;
        *outBeats = beats;
        *displayTicks = 0;
        return AAX_SUCCESS;
    }
    AAX_Result GetTicksPerQuarter(std::uint32_t* ticks) const override {
        *ticks = ticksPerQuarter;
        return AAX_SUCCESS;
    }
    AAX_Result GetTimeCodeInfo(AAX_EFrameRate* rate, std::int32_t* offset) const override {
        *rate = frameRate;
        *offset = 0;
        return AAX_SUCCESS;
    }

    double sampleRate = 48000.0;
    double tempo = 120.0;
    std::int32_t meterNumerator = 4;
    std::int32_t meterDenominator = 4;
    bool playing = false;
    bool loop = false;
    std::int64_t loopStartTicks = 0;
    std::int64_t loopEndTicks = 0;
    std::int64_t sampleLocation = 0;
    std::uint32_t ticksPerQuarter = 960000;
    std::int32_t bars = 1;
    std::int32_t beats = 1;
    AAX_EFrameRate frameRate = AAX_eFrameRate_25Frame;
    mutable std::int64_t lastTickLocation = -1;
};

class HostMidiNode : public AAX_IMIDINode {
  public:
    AAX_CMidiStream* GetNodeBuffer() override {
        stream.mBufferSize = static_cast<std::uint32_t>(packets.size());
        stream.mBuffer = packets.empty() ? nullptr : packets.data();
        return &stream;
    }
    AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) override {
        posted.push_back(*packet);
        return AAX_SUCCESS;
    }
    AAX_ITransport* GetTransport() override { return transport; }

    std::vector<AAX_CMidiPacket> packets;
    std::vector<AAX_CMidiPacket> posted;
    AAX_ITransport* transport = nullptr;

  private:
    AAX_CMidiStream stream{};
};

inline AAX_CMidiPacket midiPacket(std::uint32_t time, std::uint32_t length, std::uint8_t b0,
                                  std::uint8_t b1 = 0, std::uint8_t b2 = 0, std::uint8_t b3 = 0) {
    return AAX_CMidiPacket{time, length, {b0, b1, b2, b3}, 0};
}

// One scan of the module over a configured FakePlugin.
struct Scan {
    explicit Scan(FakePluginConfig config = {}) {
        FakePluginKit::configure(std::move(config));
        result = GetEffectDescriptions(&collection);
    }

    const AAX_VEffectDescriptor* effect() const {
        return collection.Effects().empty() ? nullptr : collection.Effects().front().second;
    }
    // The component registered for the stem pair, or null.
    const AAX_VComponentDescriptor* component(std::uint32_t inputStem, std::uint32_t outputStem) const {
        if (effect() == nullptr)
            return nullptr;
        for (const auto* component : effect()->Components()) {
            AAX_CPropertyValue in = 0, out = 0;
            component->ProcessProperties()->GetProperty(AAX_eProperty_InputStemFormat, &in);
            component->ProcessProperties()->GetProperty(AAX_eProperty_OutputStemFormat, &out);
            if (static_cast<std::uint32_t>(in) == inputStem && static_cast<std::uint32_t>(out) == outputStem)
                return component;
        }
        return nullptr;
    }

    AAX_VCollection collection;
    AAX_Result result = AAX_SUCCESS;
};

// One instance as the host holds it: made by the registered create procedure, initialised, with
// its algorithm context laid out from a component's fields.
class HostInstance {
  public:
    using CreateProc = AAX_CEffectParameters* (*)();

    HostInstance(const AAX_VEffectDescriptor& effect, const AAX_VComponentDescriptor& component,
                 AAX_EStemFormat inputStem, AAX_EStemFormat outputStem, bool initialise = true) {
        controller.inputStem = inputStem;
        controller.outputStem = outputStem;
        const auto create =
            reinterpret_cast<CreateProc>(effect.ProcPtr(kAAX_ProcPtrID_Create_EffectParameters));
        parameters.reset(create != nullptr ? create() : nullptr);
        if (parameters == nullptr)
            return;
        if (initialise)
            initResult = parameters->Initialize(&controller);
        layOut(component);
    }

    halvo::aax::AaxWrapperParameters& effect() const {
        return static_cast<halvo::aax::AaxWrapperParameters&>(*parameters);
    }
    FinalFakePlugin& plugin() const { return *static_cast<FinalFakePlugin*>(effect().plugin()); }

    // One block: host channel buffers in the stem's own order (main output then auxiliary ones).
    // The pointer lists are copied into storage the host keeps, so a repeated block allocates nothing.
    void render(const std::vector<float*>& inputs, const std::vector<float*>& outputs, std::int32_t frames,
                std::int32_t sideChainIndex = 0) {
        inputPointers = inputs;
        outputPointers = outputs;
        cells[halvo::aax::context::kAudioInput] = inputPointers.empty() ? nullptr : inputPointers.data();
        cells[halvo::aax::context::kAudioOutput] = outputPointers.empty() ? nullptr : outputPointers.data();
        bufferLength = frames;
        if (auto* sideChain = static_cast<std::int32_t*>(cells[halvo::aax::context::kSideChain]))
            *sideChain = sideChainIndex;
        void* const contexts[] = {cells.data()};
        component->ProcessProc()(contexts, contexts + 1);
    }

    // Every chunk the effect lists, as a host saves a session.
    std::vector<std::pair<AAX_CTypeID, std::vector<char>>> saveChunks() const {
        std::vector<std::pair<AAX_CTypeID, std::vector<char>>> chunks;
        std::int32_t count = 0;
        EXPECT_EQ(parameters->GetNumberOfChunks(&count), AAX_SUCCESS);
        for (std::int32_t i = 0; i < count; ++i) {
            AAX_CTypeID id = 0;
            std::uint32_t size = 0;
            EXPECT_EQ(parameters->GetChunkIDFromIndex(i, &id), AAX_SUCCESS);
            EXPECT_EQ(parameters->GetChunkSize(id, &size), AAX_SUCCESS);
            std::vector<char> storage(sizeof(AAX_SPlugInChunk) + size);
            auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
            EXPECT_EQ(parameters->GetChunk(id, chunk), AAX_SUCCESS);
            chunks.emplace_back(id, std::vector<char>(chunk->fData, chunk->fData + chunk->fSize));
        }
        return chunks;
    }

    AAX_Result setChunk(AAX_CTypeID id, const std::vector<char>& bytes) const {
        std::vector<char> storage(sizeof(AAX_SPlugInChunk) + bytes.size());
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(storage.data());
        chunk->fSize = static_cast<std::int32_t>(bytes.size());
        chunk->fChunkID = id;
        if (!bytes.empty())
            std::memcpy(chunk->fData, bytes.data(), bytes.size());
        return parameters->SetChunk(id, chunk);
    }

    // The host applies a parameter change and dispatches its packet.
    void automate(const char* id, double value) const {
        ASSERT_EQ(parameters->UpdateParameterNormalizedValue(id, value, AAX_eUpdateSource_Parameter),
                  AAX_SUCCESS);
        parameters->GenerateCoefficients();
    }

    void* cell(std::int32_t index) const { return cells[static_cast<std::size_t>(index)]; }
    void setCell(std::int32_t index, void* value) { cells[static_cast<std::size_t>(index)] = value; }

    HostController controller;
    std::unique_ptr<AAX_CEffectParameters> parameters;
    AAX_Result initResult = AAX_ERROR_NOT_INITIALIZED;
    std::vector<HostMidiNode> midiInputs = std::vector<HostMidiNode>(4);
    std::vector<HostMidiNode> midiOutputs = std::vector<HostMidiNode>(4);
    HostMidiNode transportNode;
    HostTransport transport;

  private:
    void layOut(const AAX_VComponentDescriptor& descriptor) {
        using Kind = AAX_VComponentDescriptor::FieldKind;
        component = &descriptor;
        cells.assign(halvo::aax::context::kFieldCount, nullptr);
        transportNode.transport = &transport;
        int inputNode = 0, outputNode = 0;
        for (const auto& field : descriptor.Fields()) {
            void*& cell = cells[static_cast<std::size_t>(field.index)];
            switch (field.kind) {
            case Kind::AudioBufferLength:
                cell = &bufferLength;
                break;
            case Kind::SideChainIn:
                cell = &sideChainChannel;
                break;
            case Kind::PrivateData: {
                // As a host does: the effect says what private data starts as.
                privateData.emplace_back((static_cast<std::size_t>(field.size) + 7) / 8 + 1, 0);
                cell = privateData.back().data();
                parameters->ResetFieldData(field.index, cell, static_cast<std::uint32_t>(field.size));
                break;
            }
            case Kind::MIDINode:
                if (field.type == AAX_eMIDINodeType_LocalInput && inputNode < 4)
                    cell = &midiInputs[static_cast<std::size_t>(inputNode++)];
                else if (field.type == AAX_eMIDINodeType_LocalOutput && outputNode < 4)
                    cell = &midiOutputs[static_cast<std::size_t>(outputNode++)];
                else if (field.type == AAX_eMIDINodeType_Transport)
                    cell = &transportNode;
                break;
            default:
                break;
            }
        }
    }

    const AAX_VComponentDescriptor* component = nullptr;
    std::vector<void*> cells;
    std::vector<std::vector<std::uint64_t>> privateData;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::int32_t bufferLength = 0;
    std::int32_t sideChainChannel = 0;
};

} // namespace halvo::test::aax

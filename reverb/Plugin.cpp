#include "reverb/Plugin.h"

#include "common/utils/DispatchMain.h"
#include "common/utils/LogSession.h"
#include "common/utils/ModuleObject.h"
#include "common/utils/RealtimeSettingsCache.h"
#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ReverseDomain.h"
#include "common/utils/Settings.h"
#include "common/utils/StringConversion.h"
#include "common/utils/ThreadPool.h"
#include "dsp/QLib.h"
#include "platform/SystemFolders.h"
#include "reverb/ChainParameterFollower.h"
#include "reverb/ChannelConfigRules.h"
#include "reverb/DataModelCodec.h"
#include "reverb/EmbeddedDataPack.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/ImpulseAudioViewModel.h"
#include "reverb/ImpulseViewModel.h"
#include "reverb/InitPresetStore.h"
#include "reverb/InterPluginViewModel.h"
#include "reverb/PluginScriptApi.h"
#include "reverb/PositionList.h"
#include "reverb/QPackData.h"
#include "reverb/SilenceGate.h"
#include "reverb/StateSchema.h"
#include "script/sqrat/Exception.h"
#include "toolkit_multiwindow/BoundedText.h"
#include "toolkit_multiwindow/JsonTeardown.h"
#include "toolkit_multiwindow/SpeakerLayout.h"
#include "toolkit_multiwindow/StateChunkCheck.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/scripthost/DrawingScriptApi.h"
#include "toolkit_multiwindow/scripthost/PluginGuiSquirrel.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <variant>

namespace halvo::tarrow {

namespace {

using audioprocessor::ImpulseAudioProcessor;
using common::utils::Settings;

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 1;
constexpr int kVersionBuild = 592;

constexpr char kPresetCreation[] = "presetCreation";
constexpr char kDefaultPositionIndex[] = "defaultPositionIndex";
// The bands of the positions the user changed, by position index (outside preset creation).
constexpr char kPositionBands[] = "positionBands";

constexpr std::uint64_t kStereo = Toolkit::SpeakerLayout::Stereo;

// The process-wide engine pools, made by the first start and ended by the module's last exit, when
// no instance is left (or, with instances alive, as the process ends), their workers joined. The
// deleter goes first and frees every engine and chain still waiting for it (released instances
// hand theirs over rather than wait), while the loader still runs the builds those wait for.
// A build still running on the loader plans and runs transforms until the pools are joined; each
// transform holds a share of the plans (RealFFT), so the exit may end them in either order.
struct EnginePools {
    EnginePools() = default;
    EnginePools(const EnginePools&) = delete;
    EnginePools& operator=(const EnginePools&) = delete;
    ~EnginePools() { processorDeleter.finish(); }

    ThreadPool<audioprocessor::PositionProcessorChain*> impulseLoader{3, 0, "impulseLoader"};
    RealtimeThreadPool processorDeleter{1, "processorDeleter"};
};

utils::ModuleObject<EnginePools>& enginePoolsHolder() {
    static utils::ModuleObject<EnginePools> holder;
    return holder;
}

EnginePools& enginePools() {
    return enginePoolsHolder().get([]() noexcept { enginePoolsHolder().end(); });
}

std::shared_ptr<const data::QPackData> readDataPack() {
    const auto bytes = data::embeddedDataPack();
    return std::make_shared<const data::QPackData>(bytes.data(), bytes.size());
}

std::unique_ptr<Settings> productSettings() {
    return std::make_unique<Settings>(false, Plugin::kManufacturerText,
                                      std::string(common::utils::kMakerDomain), Plugin::kProductText);
}

// A double setting read as a 32-bit index: truncated toward zero, NaN and values out of range
// give the smallest integer.
std::int32_t truncatedIndex(double value) {
    if (std::isnan(value) || value < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Far above any signal a host carries (+120 dBFS), far below where the engine's sums could
// overflow into infinities, which would stay in its filters for good.
constexpr float kInputLimit = 1e6f;

bool allPlayable(const float* samples, int n) noexcept {
    // Magnitudes compare as integers: NaNs and infinities lie above every finite bound, and integer
    // tests keep the loop vectorised.
    constexpr std::uint32_t kLimitBits = std::bit_cast<std::uint32_t>(kInputLimit);
    std::uint32_t beyond = 0;
    for (int i = 0; i < n; ++i)
        beyond |=
            static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(samples[i]) & 0x7fffffffu) > kLimitBits);
    return beyond == 0;
}

float playableSample(float value) noexcept {
    if (!std::isfinite(value))
        return 0.0f;
    return std::clamp(value, -kInputLimit, kInputLimit);
}

// The records of a new configuration, made before anything changes: the records already held are
// moved over by takeChannels, which cannot fail, so a failed allocation leaves them all in place.
std::vector<std::unique_ptr<PluginChannel>>
channelsFor(const std::vector<std::unique_ptr<PluginChannel>>& channels, std::uint64_t mask) {
    std::vector<std::unique_ptr<PluginChannel>> made(static_cast<std::size_t>(std::popcount(mask)));
    std::size_t k = 0;
    for (int bit = 0; bit < Toolkit::kNumSpeakers; ++bit) {
        const std::uint64_t speaker = std::uint64_t{1} << bit;
        if ((mask & speaker) == 0)
            continue;
        if (k >= channels.size())
            made[k] = std::make_unique<PluginChannel>(speaker);
        ++k;
    }
    return made;
}

void takeChannels(std::vector<std::unique_ptr<PluginChannel>>& channels,
                  std::vector<std::unique_ptr<PluginChannel>>& made, std::uint64_t mask) noexcept {
    std::size_t k = 0;
    for (int bit = 0; bit < Toolkit::kNumSpeakers; ++bit) {
        const std::uint64_t speaker = std::uint64_t{1} << bit;
        if ((mask & speaker) == 0)
            continue;
        if (k < channels.size()) {
            made[k] = std::move(channels[k]);
            made[k]->setSpeaker(speaker);
        }
        ++k;
    }
    channels.swap(made);
}

// The listening positions a data model holds, as the view models and the render host count them.
std::size_t positionCount(const ValueTree& dataModel) {
    const ValueTree list = dataModel.isValid() ? dataModel.getChildWithType(model::ids::kTarrow) : ValueTree();
    return list.isValid() ? model::getPositionTrees(list).size() : 0;
}

// A snapshot's position: at the top level in the comparison form, inside "custom" in the saveState
// form (the baseline, copyABState). Only a JSON integer within 32 bits counts.
std::optional<std::int32_t> snapshotPositionIndex(const nlohmann::json& snapshot) {
    const nlohmann::json* position = nullptr;
    if (const auto top = snapshot.find("positionIndex"); top != snapshot.end()) {
        position = &*top;
    } else if (const auto custom = snapshot.find("custom"); custom != snapshot.end() && custom->is_object()) {
        if (const auto inner = custom->find("positionIndex"); inner != custom->end())
            position = &*inner;
    }
    if (position == nullptr || !position->is_number_integer())
        return std::nullopt;
    const std::int64_t index =
        position->is_number_unsigned()
            ? static_cast<std::int64_t>(std::min<std::uint64_t>(position->get<std::uint64_t>(),
                                                                std::numeric_limits<std::int64_t>::max()))
            : position->get<std::int64_t>();
    if (index < std::numeric_limits<std::int32_t>::min() || index > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(index);
}

} // namespace

Plugin::Plugin()
    : values(PluginParameters::defaultBlock()), lib(QLib::getInstance()),
      dispatcher(utils::DispatchMain::getInstance()), dataModel(model::ids::kDataModel),
      dataPack(readDataPack()), eqParameterWrapper(this), settings(productSettings()) {
    impulseViewModel = std::make_unique<view_model::ImpulseViewModel>(this, dataPack, &eqParameterWrapper);
    impulseAudioProcessor = std::make_unique<ImpulseAudioProcessor>(dataPack);
    // The cache reads through a store of its own, shared by its three getters.
    std::shared_ptr<Settings> cacheStore = productSettings();
    settingsCache = std::make_unique<RealtimeSettingsCache>(
        [cacheStore](const std::string& key, std::int32_t fallback) {
            return cacheStore->readValue(key).intValue().value_or(fallback);
        },
        [cacheStore](const std::string& key, bool fallback) {
            return cacheStore->readValue(key).boolValue().value_or(fallback);
        },
        [cacheStore](const std::string& key, double fallback) {
            return cacheStore->readValue(key).doubleValue().value_or(fallback);
        });
    presetCreationSettingId = settingsCache->addBoolSetting(kPresetCreation, false);
    silenceGate = std::make_unique<SilenceGate>();
}

Plugin::~Plugin() {
    // A destructor may run where memory has run out: the snapshot goes without needing any.
    Toolkit::JsonTeardown<nlohmann::json>::empty(abSnapshot);
}

bool Plugin::TeardownObserver::notify(int what, void*) {
    if (what == Toolkit::PluginDestroyed)
        owner.interPluginViewModel.reset();
    return true;
}

bool Plugin::queryProperty(const char* key, void* data, int size) {
    if (key == nullptr)
        return false;
    const std::string_view request(key);
    auto answer = [&](std::string_view text) {
        if (data != nullptr) {
            const std::size_t room = size > 0 ? static_cast<std::size_t>(size) : text.size() + 1;
            Toolkit::BoundedText::copy(text, static_cast<char*>(data), room);
        }
        return true;
    };
    if (request == "shorterProductText")
        return answer("Ostrell Tarrow");
    if (request == "shortestProductText")
        return answer("OsTarr");
    if (request == "url" || request == "email")
        return answer("N/A");
    if (request == "uuid")
        return answer("0123456789ABCDEF0123456789ABCDEF");
    if (request == "vst3Category")
        return answer("Fx");
    // Each editor names its engine: one editor closing leaves the others open.
    if (request == "guiCreate") {
        editorEngine(static_cast<SQVM*>(data)).open = true;
        guiOpen.store(true, std::memory_order_relaxed);
        return true;
    }
    if (request == "guiDestroy") {
        closeEditorEngine(static_cast<SQVM*>(data));
        return true;
    }
    if (request == "registerSquirrel") {
        scriptVm = static_cast<SQVM*>(data);
        if (scriptVm != nullptr)
            editorEngine(scriptVm);
        // The editor goes on with what was bound; the failure ends here, in the log.
        guarded("registerSquirrel", [this] {
            try {
                registerSquirrelApi(scriptVm);
            } catch (const char* text) {
                throw std::runtime_error(text != nullptr ? text : "unknown exception");
            }
        });
        return true;
    }
    return false;
}

void Plugin::registerSquirrelApi(SQVM* vm) {
    if (vm != nullptr)
        PluginScriptApi::registerAll(*this, reinterpret_cast<HSQUIRRELVM>(vm));
}

Plugin::EditorEngine* Plugin::findEditorEngine(SQVM* engine) {
    const auto found = std::find_if(editorEngines.begin(), editorEngines.end(),
                                    [engine](const EditorEngine& known) { return known.engine == engine; });
    return found != editorEngines.end() ? &*found : nullptr;
}

Plugin::EditorEngine& Plugin::editorEngine(SQVM* engine) {
    if (EditorEngine* known = findEditorEngine(engine))
        return *known;
    return editorEngines.emplace_back(EditorEngine{engine, ++editorEngineSerial, false});
}

void Plugin::closeEditorEngine(SQVM* engine) {
    std::erase_if(editorEngines, [engine](const EditorEngine& known) { return known.engine == engine; });
    const bool anyOpen = std::any_of(editorEngines.begin(), editorEngines.end(),
                                     [](const EditorEngine& known) { return known.open; });
    guiOpen.store(anyOpen, std::memory_order_relaxed);
}

void Plugin::loadBitmapAsync(int id, const std::string& fileName, float scale, SQVM* requester) {
    // A refused name keeps an empty path, which the loader answers with an empty picture.
    std::string path;
    if (BitMapLoader::isSafePictureName(fileName)) {
        path = utils::toNarrowString(Toolkit::systemAppDataFolder()) + "/" + kManufacturerText + "/" +
               getProductText() + "/OTR_Pictures/" + fileName;
    } else if (auto* log = spdlog::default_logger_raw()) {
        log->warn("loadBitmapAsync: picture name refused: {}", fileName);
    }
    // Serial 0 names no engine: a request of an engine never registered is answered to nobody.
    const EditorEngine* asking = requester != nullptr ? findEditorEngine(requester) : nullptr;
    const std::uint64_t serial = asking != nullptr ? asking->serial : 0;
    bitmapLoader.loadBitMapAsync(
        path, static_cast<std::uint64_t>(static_cast<std::int64_t>(id)),
        [this, requester, serial](std::uint64_t loadedId, Toolkit::SharedPtr<Toolkit::Bitmap> bitmap) {
            onBitmapLoaded(requester, serial, loadedId, std::move(bitmap));
        },
        scale);
}

void Plugin::onBitmapLoaded(SQVM* requester, std::uint64_t serial, std::uint64_t id,
                            Toolkit::SharedPtr<Toolkit::Bitmap> bitmap) {
    const EditorEngine* asking = findEditorEngine(requester);
    if (requester == nullptr || asking == nullptr || asking->serial != serial || !asking->open)
        return;
    // The engine keeps its own handle type; the plug-in stores the handle opaquely.
    HSQUIRRELVM vm = reinterpret_cast<HSQUIRRELVM>(requester);
    std::string failure;
    const auto pushArguments = [&](HSQUIRRELVM v) -> SQInteger {
        sq_pushinteger(v, static_cast<SQInteger>(static_cast<std::int32_t>(id)));
        try {
            Toolkit::DrawingScriptApi::pushBitmap(v, bitmap);
        } catch (const Sqrat::Exception& error) {
            failure = error.Message();
            return -1;
        } catch (const std::exception& error) {
            failure = error.what();
            return -1;
        }
        // The script's handle is the picture's only one.
        bitmap.reset();
        return 2;
    };
    // Through the editor's call scope: the script may make the host close the editor, which then
    // ends once the call has returned. Neither the engine nor the editor is touched after it.
    const auto outcome =
        Toolkit::PluginGuiSquirrel::callFromOutside(vm, "setLoadedBitmap", pushArguments, failure);
    if (outcome == Toolkit::PluginGuiSquirrel::OutsideCall::Failed)
        utils::scriptLogPrintFunction(nullptr, "%s", failure.c_str());
}

void Plugin::init() {
    logger = utils::startLogSession(kProductText, kVersionMajor, kVersionMinor, kVersionBuild);
    if (logger)
        logger->info("init");
    setLatency(static_cast<int>(ImpulseAudioProcessor::getLatency()));
    PluginParameters::registerParameters(*this, values);
    impulseAudioViewModel = std::make_unique<audioviewmodel::ImpulseAudioViewModel>(
        impulseAudioProcessor.get(), this, PluginParameters::kWidth, PluginParameters::kReverbTime,
        [this] { return isPresetCreation(); });
    chainParameterFollower =
        std::make_unique<ChainParameterFollower>([this](float widthPlain, float reverbTime) {
            impulseAudioViewModel->takeUpHostValues(widthPlain, reverbTime);
            takeUpHostBands();
        });
    eqParameterWrapper.registerParameters();
    interPluginViewModel = std::make_unique<view_model::InterPluginViewModel>(this, PluginParameters::kDryWet,
                                                                              PluginParameters::kReverbTime);
    addObserver(&teardownObserver, Toolkit::PluginDestroyed);
    setupChannelConfig3D(kStereo, kStereo, 1);
}

bool Plugin::start() {
    if (logger)
        logger->info("start()");
    const float rate = getSampleRate();
    for (auto& channel : inputChannels)
        channel->setSampleRate(rate);
    for (auto& channel : outputChannels)
        channel->setSampleRate(rate);
    EnginePools& pools = enginePools();
    std::uint64_t inMask = 0;
    std::uint64_t outMask = 0;
    getChannelConfig3D(&inMask, &outMask, nullptr);
    pieceLimit = getPieceLength();
    impulseAudioViewModel->prepare(inMask, outMask, static_cast<std::uint32_t>(pieceLimit),
                                   pools.impulseLoader, pools.processorDeleter, static_cast<double>(rate));
    // Not through describeEmptyPosition, which only logs a failure: a start that could not describe
    // what plays must fail.
    if (!hasListeningPosition())
        impulseAudioViewModel->describeNoPosition();
    // What the chain is built with.
    chainParameterFollower->start(impulseAudioViewModel->getWidthPlain(),
                                  impulseAudioViewModel->getReverbTime(), static_cast<double>(rate),
                                  bandFingerprint());
    silenceGate->arm(static_cast<double>(rate));
    for (auto& copy : playableCopies)
        copy.assign(static_cast<std::size_t>(pieceLimit), 0.0f);
    // The switch as the host last set it, which the first block takes up: a plug-in started
    // bypassed plays bypassed from its first sample.
    bypass.prepare(kMaxEngineInputs, getLatency(), pieceLimit, static_cast<double>(rate),
                   getParameterMappedValue(PluginParameters::kBypass) >= 0.5f);
    return true;
}

bool Plugin::anyOutputSolo() const noexcept {
    for (const auto& channel : outputChannels) {
        const int index = Toolkit::speakerToIndex(channel->getSpeaker());
        if (index >= 0 && values[PluginParameters::blockSolo(index)] >= 0.5f)
            return true;
    }
    return false;
}

float Plugin::outputTargetGain(const Channel& channel, bool anySolo) const noexcept {
    // A speaker the script wrote outside the model reads unity gain and no solo.
    const int index = Toolkit::speakerToIndex(channel.getSpeaker());
    const float gain = index >= 0 ? values[PluginParameters::blockOutput(index)] : 1.0f;
    const bool soloed = index >= 0 && values[PluginParameters::blockSolo(index)] >= 0.5f;
    if (!anySolo)
        return gain;
    return soloed ? gain : 0.0f;
}

void Plugin::reset() {
    const bool anySolo = anyOutputSolo();
    for (auto& channel : outputChannels)
        channel->reset(outputTargetGain(*channel, anySolo));
    for (auto& channel : inputChannels)
        channel->reset(1.0f);
    // A host resets (activates) before a new pass, an export say: nothing of the last pass may
    // sound in it, so the engine and the gate start as new ones do.
    impulseAudioProcessor->restart();
    silenceGate->restart();
    bypass.restart();
}

void Plugin::updateOutputMeters(float** outputs, int numSamples) noexcept {
    const bool anySolo = anyOutputSolo();
    const bool measure = guiOpen.load(std::memory_order_relaxed);
    for (std::size_t k = 0; k < outputChannels.size(); ++k)
        if (outputs[k] != nullptr)
            outputChannels[k]->process(outputs[k], numSamples, measure,
                                       outputTargetGain(*outputChannels[k], anySolo));
}

int Plugin::getLargestPiece() const {
    return static_cast<int>(audioprocessor::ImpulseAudioProcessor::kMaxChainBlock);
}

void Plugin::processUnavailable(float** inputs, float** outputs, int numSamples) noexcept {
    const int inputCount = inputs != nullptr ? numInputs.load(std::memory_order_relaxed) : 0;
    delayedInput.play(inputs, inputCount, outputs, numOutputs.load(std::memory_order_relaxed), numSamples,
                      getLatency());
}

void Plugin::process(float** inputs, float** outputs, int numSamples) noexcept {
    const int n = std::max(numSamples, 0);
    if (pieceLimit <= 0 || n > pieceLimit) {
        // Never started, or longer than start prepared for (which the framework's cut rules out):
        // nothing is prepared to play it with.
        processUnavailable(inputs, outputs, n);
        return;
    }
    processBlock(inputs, outputs, n);
}

void Plugin::processBlock(float** inputs, float** outputs, int n) noexcept {
    std::uint64_t inMask = 0;
    std::uint64_t outMask = 0;
    getChannelConfig3D(&inMask, &outMask, nullptr);
    const int hostInputs = std::min(std::popcount(inMask), kMaxEngineInputs);
    const int outputBits = std::min(std::popcount(outMask), static_cast<int>(outputChannels.size()));
    const int totalOutputs = numOutputs.load(std::memory_order_relaxed);
    // Width and reverb time set by the host without a gesture reach the chain off this thread.
    chainParameterFollower->followBlock(values[PluginParameters::kBlockWidth],
                                        values[PluginParameters::kBlockReverbTime], n, isOffline(),
                                        impulseAudioProcessor->newestChainPending(), bandFingerprint());

    // A NaN or an infinity from the host (another plug-in's fault) would stay in the filters and
    // the convolution for good: it is played as silence, and only its own sample is lost. A finite
    // sample too large for the engine's sums is played at kInputLimit, so that its response dies
    // away like any other. The copies never write the host's buffers.
    for (int k = 0; k < hostInputs; ++k) {
        float* in = inputs[k];
        if (in != nullptr && !allPlayable(in, n)) {
            float* copy = playableCopies[static_cast<std::size_t>(k)].data();
            for (int i = 0; i < n; ++i)
                copy[i] = playableSample(in[i]);
            in = copy;
        }
        playableInputs[static_cast<std::size_t>(k)] = in;
    }

    // A mono input reaches the engine as two identical channels.
    if (hostInputs == 1) {
        engineInputs[0] = playableInputs[0];
        engineInputs[1] = playableInputs[0];
    } else {
        for (int k = 0; k < hostInputs; ++k)
            engineInputs[static_cast<std::size_t>(k)] = playableInputs[static_cast<std::size_t>(k)];
    }
    const int engineInputCount = hostInputs == 1 ? 2 : hostInputs;

    // Kept before anything writes the outputs, which may be the inputs; a block that cannot be
    // processed goes on from here.
    bypass.beginBlock(engineInputs.data(), engineInputCount, n, bypassValue >= 0.5f);

    // Bypassed, the engine still plays, unheard, so that leaving the bypass crossfades to the
    // reverb as it sounds by then: no hole while it would refill, no tail frozen at the switch.
    if (silenceGate->shouldRun(playableInputs.data(), hostInputs, n)) {
        ImpulseAudioProcessor& engine = *impulseAudioProcessor;
        engine.setOffline(isOffline());
        engine.setHighShelf(values[PluginParameters::kBlockHighShelf]);
        engine.setLowShelf(values[PluginParameters::kBlockLowShelf]);
        engine.setDryWet(values[PluginParameters::kBlockDryWet]);
        engine.setDryBalance(values[PluginParameters::kBlockDryBalance]);
        engine.setSourceCenter(values[PluginParameters::kBlockSourceCenter]);
        engine.setSourceWidth(values[PluginParameters::kBlockSourceWidth]);
        if (silenceGate->wokeAfterSilence())
            engine.playAfterSilence();
        engine.process(engineInputs.data(), outputs, n);
        silenceGate->afterEngine(outputs, static_cast<int>(outputChannels.size()), n);
        // Until the first chain is built the block plays what one that cannot be processed plays,
        // and the chain is crossfaded in from it.
        if (!engine.playedChain()) {
            bypass.standIn();
            engine.stoodIn();
        }
    } else {
        for (int k = 0; k < outputBits; ++k)
            if (outputs[k] != nullptr)
                std::fill(outputs[k], outputs[k] + n, 0.0f);
    }

    if (bypass.isComplete()) {
        const bool measure = guiOpen.load(std::memory_order_relaxed);
        for (int k = 0; k < totalOutputs; ++k) {
            bypass.write(outputs[k], k);
            if (outputs[k] != nullptr && static_cast<std::size_t>(k) < outputChannels.size())
                outputChannels[static_cast<std::size_t>(k)]->process(outputs[k], n, measure, 1.0f);
        }
        return;
    }

    // Played as a block that cannot be processed is: no NaN or infinity, nothing past the limit.
    for (int k = 0; k < outputBits; ++k)
        if (outputs[k] != nullptr)
            delayedInput.limit(outputs[k], n);
    updateOutputMeters(outputs, n);
    bypass.crossfade(outputs, outputBits);
}

bool Plugin::isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask,
                                        std::uint32_t outputCount) {
    return tarrow::isChannelConfigSupported3D(inMask, outMask, outputCount);
}

void Plugin::setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask, std::uint32_t outputCount) {
    if (logger)
        logger->debug("setupChannelConfig3D({},{},{})", inMask, outMask, outputCount);
    std::vector<std::unique_ptr<Channel>> inputs = channelsFor(inputChannels, inMask);
    std::vector<std::unique_ptr<Channel>> outputs = channelsFor(outputChannels, outMask);
    const auto followOutput = [this](std::uint64_t mask) {
        selectLayoutDataModel(mask);
        // Positions always hold stereo strips: a mono input is played as Left and Right.
        if (impulseViewModel->getInputMask() != kStereo || impulseViewModel->getOutputMask() != mask)
            impulseViewModel->setChannelConfiguration(kStereo, mask);
    };
    try {
        followOutput(outMask);
    } catch (...) {
        // Back to the output the channels still hold, which the configuration keeps too.
        std::uint64_t previousOut = 0;
        for (const auto& channel : outputChannels)
            previousOut |= channel->getSpeaker();
        if (previousOut != 0)
            guarded("Plugin::setupChannelConfig3D", [&] { followOutput(previousOut); });
        throw;
    }
    takeChannels(inputChannels, inputs, inMask);
    takeChannels(outputChannels, outputs, outMask);
}

std::uint64_t Plugin::getChannelConfig() {
    std::uint64_t outMask = 0;
    getChannelConfig3D(nullptr, &outMask, nullptr);
    return outMask;
}

std::int32_t Plugin::outputLayoutClass(std::uint64_t outMask) noexcept {
    const int speakers = std::popcount(outMask);
    if (speakers <= 2)
        return 0;
    return speakers <= 6 ? 1 : 2;
}

void Plugin::selectLayoutDataModel(std::uint64_t outMask) {
    const std::int32_t layout = outputLayoutClass(outMask);
    if (layoutClass == layout)
        return;
    // Read from the data model in use, against its own class's preset, before it is left.
    const bool fresh = !layoutDataModels.contains(layout);
    std::optional<nlohmann::json> carriedBands;
    if (fresh && layoutCarry == LayoutCarry::Bands)
        guarded("Plugin::selectLayoutDataModel", [&] { carriedBands = editedPositionBands(true); });
    const ValueTree carriedModel = layoutCarry == LayoutCarry::DataModel ? dataModel : ValueTree();
    // A copy of the preset's tree that runs out of memory leaves the class unchosen, to be tried again.
    const std::optional<std::int32_t> previousClass = std::exchange(layoutClass, layout);
    try {
        const ValueTree shared = InitPresetStore::treeForLayoutClass(layout);
        if (!shared.isValid()) {
            // No preset: the data model stays, but it still gets its (empty) position list, so
            // that the view models and the engine have a list to follow.
            if (!dataModel.getChildWithType(model::ids::kTarrow).isValid())
                applyPositionList(model::kNoPosition);
            return;
        }
        auto entry = layoutDataModels.find(layout);
        if (entry == layoutDataModels.end())
            entry =
                layoutDataModels
                    .emplace(layout, carriedModel.isValid() ? carriedModel.createCopy() : shared.createCopy())
                    .first;
        dataModel = entry->second;
    } catch (...) {
        layoutClass = previousClass;
        throw;
    }
    // Bound after the carried bands are in: binding sets the band parameters from the position.
    if (carriedBands)
        guarded("Plugin::selectLayoutDataModel", [&] { applyPositionBands(*carriedBands); });
    applyPositionList(resolvePositionIndex());
}

std::int32_t Plugin::currentPositionIndexOr(std::int32_t fallback) const {
    const ValueTree list =
        dataModel.isValid() ? dataModel.getChildWithType(model::ids::kTarrow) : ValueTree();
    if (!list.isValid())
        return fallback;
    const ValueVariant value = list.getProperty(model::ids::kCurrentPositionIndex);
    if (const auto* index = std::get_if<std::int32_t>(&value))
        return *index;
    return fallback;
}

std::int32_t Plugin::resolvePositionIndex() {
    if (pendingPositionIndex)
        return *pendingPositionIndex;
    const double configured = settings->readValue(kDefaultPositionIndex).doubleValue().value_or(-1.0);
    const std::int32_t index = truncatedIndex(configured);
    if (index >= 0) {
        pendingPositionIndex = index;
        return index;
    }
    return currentPositionIndexOr(0);
}

void Plugin::applyPositionList(std::int32_t positionIndex) {
    ValueTree list = model::ensurePositionList(dataModel);
    if (!list.isValid())
        return;
    model::writeCurrentPositionIndex(list, positionIndex);
    impulseViewModel->attachPositionList(list);
    impulseAudioViewModel->setDataModel(list);
    describeEmptyPosition();
}

bool Plugin::hasListeningPosition() const {
    const ValueTree list = dataModel.getChildWithType(model::ids::kTarrow);
    return list.isValid() && model::getPosition(list, currentPositionIndexOr(model::kNoPosition)).isValid();
}

void Plugin::describeEmptyPosition() {
    guarded("Plugin::describeEmptyPosition", [this] {
        if (!hasListeningPosition())
            impulseAudioViewModel->describeNoPosition();
    });
}

bool Plugin::isPresetCreation() {
    return settings->readValue(kPresetCreation).boolValue().value_or(false);
}

bool Plugin::loadState(const nlohmann::json& data) {
    // Refused before anything is applied (our custom data is always an object); the position is
    // checked by loadCustom, which is applied first.
    if (const auto fault = Toolkit::StateChunkCheck::memberFault(data, Toolkit::StateChunkCheck::Custom::Object)) {
        spdlog::error("setState: the state is refused: {}", *fault);
        return false;
    }
    // The position (and a carried data model) is bound first: binding sets the band parameters
    // from the position, so the saved parameters come after it and then go into its bands. The
    // engine hears of the loaded whole once, not of each part on the way.
    bool loaded = true;
    impulseAudioViewModel->describeOnceAfter([&] {
        const ValueTree modelBefore = dataModel;
        const auto custom = data.find("custom");
        if (custom != data.end() && !loadCustom(*custom)) {
            loaded = false;
            return;
        }
        if (const auto parameters = data.find("parameters"); parameters != data.end())
            loadParameters(*parameters);
        storeBandsAndDescribe();
        if (custom != data.end())
            guarded("Plugin::loadState", [&] { keepLoadForOtherLayouts(dataModel != modelBefore); });
        if (const auto loadedMeta = data.find("meta"); loadedMeta != data.end())
            loaded = setMeta(*loadedMeta);
    });
    return loaded;
}

ValueTree Plugin::storeBandsInCurrentPosition() {
    const ValueTree list = dataModel.getChildWithType(model::ids::kTarrow);
    if (!list.isValid())
        return list;
    // Bands left bound to another node (an index that names no position) are not touched.
    const ValueTree current = model::getPosition(list, currentPositionIndexOr(model::kNoPosition));
    if (current.isValid() && eqParameterWrapper.getPosition() == current)
        eqParameterWrapper.storeParametersInPosition();
    return list;
}

void Plugin::storeBandsAndDescribe() {
    guarded("Plugin::storeBandsAndDescribe", [&] {
        const ValueTree list = storeBandsInCurrentPosition();
        if (!list.isValid())
            return;
        // Width and reverb time come with the parameters, without a gesture: taken up here, or a
        // running engine would go on playing the values it had before the load.
        impulseAudioViewModel->setDataModel(list);
    });
}

std::uint64_t Plugin::bandFingerprint() noexcept {
    std::uint64_t fingerprint = 0xcbf29ce484222325ull;
    for (int band = 0; band < static_cast<int>(EQParameterWrapper::kNumBands); ++band)
        for (int field = PluginParameters::kEqBandOn; field <= PluginParameters::kEqBandQ; ++field)
            fingerprint = (fingerprint ^
                           std::bit_cast<std::uint32_t>(getParameterMappedValue(
                               PluginParameters::eqBandIndex(band, PluginParameters::EqBandField(field))))) *
                          0x100000001b3ull;
    return fingerprint;
}

void Plugin::takeUpHostBands() {
    // A band in an edit gesture is stored when the gesture ends.
    for (int band = 0; band < static_cast<int>(EQParameterWrapper::kNumBands); ++band)
        for (int field = PluginParameters::kEqBandOn; field <= PluginParameters::kEqBandQ; ++field)
            if (isParameterEditing(PluginParameters::eqBandIndex(band, PluginParameters::EqBandField(field))))
                return;
    // Heard from here in every mode: a host without an editor may never call an entry that runs
    // the main thread's jobs. Only the tree waits for the main thread.
    if (!impulseAudioViewModel->takeUpHostBands(true))
        return;
    guarded("Plugin::takeUpHostBands", [this] {
        dispatcher->dispatchOnMain([this] { storeHostBands(); }, true, utils::MainJob::Guard(lifetime));
    });
}

void Plugin::storeHostBands() {
    // Described once the bands are in, as the tree holds them then: half of them would be a chain
    // of their own, and a take-up of the worker may have raced a change of position.
    guarded("Plugin::storeHostBands",
            [this] { impulseAudioViewModel->storeBandsAndDescribe([this] { storeBandsInCurrentPosition(); }); });
}

nlohmann::json Plugin::saveCustom() {
    if (logger)
        logger->info("saveCustom");
    nlohmann::json result = nlohmann::json::object();
    result["positionIndex"] = currentPositionIndexOr(0);
    if (isPresetCreation()) {
        result["dataModel"] = DataModelCodec::toBase64(dataModel);
    } else {
        nlohmann::json bands = editedPositionBands(false);
        if (!bands.empty())
            result[kPositionBands] = std::move(bands);
    }
    return result;
}

ValueTree Plugin::presetPositionList() const {
    if (!layoutClass)
        return {};
    const ValueTree preset = InitPresetStore::treeForLayoutClass(*layoutClass);
    return preset.isValid() ? preset.getChildWithType(model::ids::kTarrow) : ValueTree();
}

nlohmann::json Plugin::editedPositionBands(bool withCurrent) const {
    // Every position keeps its own bands while the plug-in runs; the chunk keeps those the user
    // changed, so that a reopened project plays as it was left. Untouched positions add nothing.
    // The current position's bands travel in the parameters, which may run ahead of its stored
    // copy: writing that copy too would make a reloaded instance save other bytes.
    nlohmann::json edited = nlohmann::json::object();
    const ValueTree list =
        dataModel.isValid() ? dataModel.getChildWithType(model::ids::kTarrow) : ValueTree();
    if (!list.isValid() || !layoutClass)
        return edited;
    const ValueTree presetList = presetPositionList();
    const std::int32_t current = withCurrent ? model::kNoPosition : currentPositionIndexOr(-1);
    for (std::int32_t index = 0; index < list.getNumChildren(); ++index) {
        const ValueTree position = model::getPosition(list, index);
        if (!position.isValid() || index == current)
            continue;
        const ValueTree original = presetList.isValid() ? model::getPosition(presetList, index) : ValueTree();
        if (original.isValid() && presetBands.same(index, position, original))
            continue;
        edited[std::to_string(index)] = EQParameterWrapper::bandsToJson(position);
    }
    return edited;
}

void Plugin::applyPositionBands(const nlohmann::json& bands) {
    const ValueTree list =
        dataModel.isValid() ? dataModel.getChildWithType(model::ids::kTarrow) : ValueTree();
    if (!list.isValid() || !bands.is_object())
        return;
    for (const auto& [key, value] : bands.items()) {
        std::int32_t index = -1;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
        if (error != std::errc() || end != key.data() + key.size() || index < 0)
            continue;
        EQParameterWrapper::bandsFromJson(model::getPosition(list, index), value);
    }
}

void Plugin::resetPositionBands() {
    const ValueTree list =
        dataModel.isValid() ? dataModel.getChildWithType(model::ids::kTarrow) : ValueTree();
    const ValueTree presetList = presetPositionList();
    if (!list.isValid() || !presetList.isValid())
        return;
    for (std::int32_t index = 0; index < list.getNumChildren(); ++index) {
        const ValueTree position = model::getPosition(list, index);
        const ValueTree original = model::getPosition(presetList, index);
        if (position.isValid() && original.isValid() && !presetBands.same(index, position, original))
            EQParameterWrapper::copyBands(original, position);
    }
}

void Plugin::keepLoadForOtherLayouts(bool dataModelLoaded) {
    std::erase_if(layoutDataModels, [this](const auto& entry) { return entry.first != layoutClass; });
    if (layoutClass && layoutDataModels.contains(*layoutClass))
        layoutDataModels[*layoutClass] = dataModel;
    layoutCarry = dataModelLoaded ? LayoutCarry::DataModel : LayoutCarry::Bands;
}

bool Plugin::loadCustom(const nlohmann::json& custom) {
    if (!custom.is_object())
        return false;
    // Decoded aside first: a chunk whose data model cannot be read keeps the one we have.
    std::optional<ValueTree> loaded;
    if (const auto found = custom.find("dataModel"); found != custom.end() && isPresetCreation()) {
        try {
            loaded = DataModelCodec::fromStateValue(*found);
        } catch (const std::exception& error) {
            spdlog::error("loadCustom: the data model cannot be decoded: {}", error.what());
        }
    }
    // The position must name one of the positions that will play (the carried data model's, or
    // ours), or the state is refused before anything changes: a wrapped or truncated number would
    // play another position, and one past the list would be saved while the old chain plays on.
    std::optional<std::int32_t> position;
    if (const auto found = custom.find("positionIndex"); found != custom.end()) {
        const std::size_t count = positionCount(loaded ? *loaded : dataModel);
        position = Toolkit::StateChunkCheck::listedIndex(*found, count);
        if (!position) {
            spdlog::error("setState: the state is refused: \"data\" / \"custom\" / \"positionIndex\" is {}, "
                          "which is not one of the {} listening positions",
                          Toolkit::StateChunkCheck::describe(*found), count);
            return false;
        }
    }

    // The positions' own bands first: the position bound next sets the band parameters from them.
    // A chunk names only the positions whose bands differ from the preset's, so every other one
    // returns to the preset's (a carried data model brings all of its own).
    if (!loaded)
        guarded("Plugin::loadCustom", [&] { resetPositionBands(); });
    if (const auto found = custom.find(kPositionBands); found != custom.end())
        guarded("Plugin::loadCustom", [&] { applyPositionBands(*found); });

    if (position)
        pendingPositionIndex = position;
    if (dataModel.isValid()) {
        ValueTree list = dataModel.getChildWithType(model::ids::kTarrow);
        if (list.isValid())
            model::writeCurrentPositionIndex(list, pendingPositionIndex.value_or(0));
    }
    if (loaded) {
        guarded("Plugin::loadCustom", [&] {
            model::replaceDataModel(dataModel, std::move(*loaded));
            applyPositionList(resolvePositionIndex());
        });
    }
    if (logger)
        logger->info("loadCustom");
    return true;
}

nlohmann::json Plugin::makeABSnapshot() {
    nlohmann::json snapshot = nlohmann::json::object();
    snapshot["parameters"] = saveParameters();
    snapshot["positionIndex"] = model::readCurrentPositionIndex(impulseViewModel->getTree());
    return snapshot;
}

bool Plugin::applyABSnapshot(const nlohmann::json& snapshot) {
    if (!snapshot.is_object())
        return false;
    const std::optional<std::int32_t> index = snapshotPositionIndex(snapshot);
    // As in a state load: the position first, whose binding sets the band parameters, then the
    // snapshot's parameters, which go into the position's bands.
    if (index) {
        pendingPositionIndex = index;
        model::writeCurrentPositionIndex(impulseViewModel->getTree(), *index);
    }
    if (const auto parameters = snapshot.find("parameters"); parameters != snapshot.end()) {
        loadParameters(*parameters);
        storeBandsAndDescribe();
    }
    return index.has_value();
}

void Plugin::switchABState() {
    guarded("Plugin::switchABState", [this] {
        if (isPresetCreation()) {
            nlohmann::json current = saveState();
            if (!abSnapshot.empty())
                loadState(abSnapshot);
            abSnapshot = std::move(current);
            return;
        }
        nlohmann::json current = makeABSnapshot();
        if (!abSnapshot.empty()) {
            applyABSnapshot(abSnapshot);
            impulseAudioViewModel->setDataModel(dataModel.getChildWithType(model::ids::kTarrow));
        }
        abSnapshot = std::move(current);
    });
}

void Plugin::copyABState() {
    guarded("Plugin::copyABState", [this] { abSnapshot = saveState(); });
}

void Plugin::takeABBaseline() {
    guarded("Plugin::takeABBaseline", [this] { abSnapshot = saveState(); });
}

} // namespace halvo::tarrow

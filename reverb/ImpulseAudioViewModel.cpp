#include "reverb/ImpulseAudioViewModel.h"

#include "common/utils/DispatchMain.h"
#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"
#include "common/utils/ThreadUtilities.h"
#include "dsp/QConverror.h"
#include "reverb/OutputSpeakerViews.h"
#include "reverb/PluginParameters.h"
#include "reverb/PositionAccessors.h"
#include "reverb/PositionList.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/AudioPluginBase.h"
#include "toolkit_multiwindow/HostCallGuard.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <utility>

namespace halvo::tarrow::audioviewmodel {

namespace {

using audioprocessor::PositionProcessorDTO;

// Stretches are worked out in single precision, as the parameter holds its value.
constexpr auto kHallReverbTimeFloat = static_cast<float>(kHallReverbTime);
constexpr float kNeutralWidth = 0.5f;
constexpr float kWideBoostDb = 9.0f;
constexpr float kWideFloorDb = -140.0f;

// Matrix rows in the data pack's microphone order.
constexpr std::size_t kRowL = 0;
constexpr std::size_t kRowC = 1;
constexpr std::size_t kRowR = 2;
constexpr std::size_t kRowSL = 3;
constexpr std::size_t kRowSR = 4;
constexpr std::size_t kRowWA = 5;
constexpr std::size_t kRowWB = 6;

// Engine filter codes of the stored band types 0 to 6 (peak, low shelf, high shelf, high cut,
// low cut, band pass, notch); any other stored type becomes code 0.
constexpr std::array<std::uint32_t, 7> kFilterTypeCodes{10, 1, 2, 4, 5, 6, 7};

std::uint32_t filterTypeCode(std::int32_t storedType) {
    if (storedType < 0 || storedType >= static_cast<std::int32_t>(kFilterTypeCodes.size()))
        return 0;
    return kFilterTypeCodes[static_cast<std::size_t>(storedType)];
}

bool anySet(const std::vector<bool>& flags) {
    return std::find(flags.begin(), flags.end(), true) != flags.end();
}

void scaleRow(ImpulseAudioViewModel::Matrix& matrix, std::size_t row, float gain) {
    if (row >= matrix.size())
        return;
    for (double& cell : matrix[row])
        cell *= static_cast<double>(gain);
}

// The kept width is half the parameter's plain value (0 to 200 %).
constexpr float kPlainPerWidth = 2.0f;

float widthFromPlain(float plain) {
    return std::clamp(plain / kPlainPerWidth, 0.0f, 1.0f);
}

// Tree failures (a wrong-kind value in a loaded state, a strip outside the configuration) must
// not reach the host or the script: the running chain simply plays on.
template <typename Fn> void guarded(const char* operation, Fn&& fn) noexcept {
    Toolkit::guarded("ImpulseAudioViewModel::", operation, std::forward<Fn>(fn));
}

// A band as its parameters hold it against the tree's: a value that went through a parameter
// differs in its last float bits at most, and no edit is that small.
bool sameBand(const PositionProcessorDTO::EqBand& a, const PositionProcessorDTO::EqBand& b) {
    const auto near = [](float x, float y) {
        return std::fabs(x - y) <= 1e-6f * std::max(std::fabs(x), std::fabs(y));
    };
    return a.filterType == b.filterType && a.enabled == b.enabled && near(a.frequency, b.frequency) &&
           near(a.gain, b.gain) && near(a.q, b.q);
}

// Whether `position` is still the variant of an entry of `list`.
bool isInList(const ValueTree& list, const ValueTree& position) {
    for (std::int32_t i = 0; i < list.getNumChildren(); ++i)
        if (list.getChild(i).getChild(0) == position)
            return true;
    return false;
}

} // namespace

ImpulseAudioViewModel::ImpulseAudioViewModel(audioprocessor::ImpulseAudioProcessor* processor,
                                             AudioPluginBase* plugin, std::uint32_t widthParameter,
                                             std::uint32_t reverbTimeParameter,
                                             std::function<bool()> isPresetCreation)
    : processor(processor), plugin(plugin), widthParameter(widthParameter),
      reverbTimeParameter(reverbTimeParameter), isPresetCreation(std::move(isPresetCreation)),
      dispatcher(utils::DispatchMain::getInstance()), lifetime(std::make_shared<char>(0)) {
    if (plugin != nullptr) {
        plugin->addObserver(this, Toolkit::ParameterEditChanged);
        plugin->addObserver(this, Toolkit::PluginDestroyed);
    }
}

ImpulseAudioViewModel::~ImpulseAudioViewModel() {
    if (plugin != nullptr) {
        plugin->removeObserver(this, Toolkit::ParameterEditChanged);
        plugin->removeObserver(this, Toolkit::PluginDestroyed);
    }
}

void ImpulseAudioViewModel::setEngineTap(EngineTap newTap) {
    const std::lock_guard guard(sendMutex);
    tap = std::move(newTap);
}

float ImpulseAudioViewModel::getWidth() const {
    const std::lock_guard guard(sendMutex);
    return width;
}

float ImpulseAudioViewModel::getWidthPlain() const {
    return kPlainPerWidth * getWidth();
}

float ImpulseAudioViewModel::getReverbTime() const {
    const std::lock_guard guard(sendMutex);
    return reverbTime;
}

std::optional<PositionProcessorDTO> ImpulseAudioViewModel::getLastSent() const {
    const std::lock_guard guard(sendMutex);
    return lastSent;
}

void ImpulseAudioViewModel::setDataModel(const ValueTree& newPositionList) {
    guarded("setDataModel", [&] {
        if (plugin != nullptr)
            readParameters();
        // Copy assignment keeps our registration and moves it to the new node.
        positionList = newPositionList;
        positionList.addListener(this);
        refresh();
    });
}

void ImpulseAudioViewModel::takeUpHostValues(float widthPlain, float reverbTimeSeconds) {
    guarded("takeUpHostValues", [&] {
        const std::lock_guard guard(sendMutex);
        // A value the host has changed again meanwhile is left to its own take-up, so that one
        // reported before cannot undo what a gesture's end or a load has taken up since.
        if (plugin != nullptr &&
            (plugin->getParameterMappedValue(static_cast<int>(widthParameter)) != widthPlain ||
             plugin->getParameterMappedValue(static_cast<int>(reverbTimeParameter)) != reverbTimeSeconds))
            return;
        width = widthFromPlain(widthPlain);
        reverbTime = reverbTimeSeconds;
        // Without a position there is nothing to stretch or widen: the engine keeps what it plays.
        if (positionDescription)
            sendComposed();
    });
}

bool ImpulseAudioViewModel::takeUpHostBands(bool apply) {
    bool differs = false;
    guarded("takeUpHostBands", [&] {
        const std::lock_guard guard(sendMutex);
        if (plugin == nullptr || !positionDescription)
            return;
        std::array<PositionProcessorDTO::EqBand, model::kNumEqBands> bands{};
        for (std::uint32_t band = 0; band < model::kNumEqBands; ++band) {
            const auto value = [&](PluginParameters::EqBandField field) {
                return plugin->getParameterMappedValue(
                    PluginParameters::eqBandIndex(static_cast<int>(band), field));
            };
            auto& eq = bands[band];
            eq.enabled = value(PluginParameters::kEqBandOn) >= 0.5f ? 1.0f : 0.0f;
            eq.filterType =
                filterTypeCode(static_cast<std::int32_t>(std::lround(value(PluginParameters::kEqBandType))));
            eq.frequency = value(PluginParameters::kEqBandFrequency);
            eq.gain = value(PluginParameters::kEqBandGain);
            eq.q = value(PluginParameters::kEqBandQ);
        }
        differs = !std::equal(bands.begin(), bands.end(), positionDescription->eq.begin(), sameBand);
        if (differs && apply) {
            positionDescription->eq = bands;
            sendComposed();
        }
    });
    return differs;
}

void ImpulseAudioViewModel::describeCurrentPosition() {
    guarded("describeCurrentPosition", [this] { updateAudioProcessor(); });
}

void ImpulseAudioViewModel::storeBandsAndDescribe(const std::function<void()>& store) {
    storingBands = true;
    guarded("storeBandsAndDescribe", store);
    storingBands = false;
    describeCurrentPosition();
}

void ImpulseAudioViewModel::describeOnceAfter(const std::function<void()>& changes) {
    ++holdDepth;
    try {
        changes();
    } catch (...) {
        --holdDepth;
        describeHeldChange();
        throw;
    }
    --holdDepth;
    describeHeldChange();
}

void ImpulseAudioViewModel::describeHeldChange() {
    if (holdDepth > 0 || !changeHeld)
        return;
    guarded("describeOnceAfter", [this] { refresh(); });
}

void ImpulseAudioViewModel::prepare(std::uint64_t busInputMask, std::uint64_t outputMask,
                                    std::uint32_t maxBlockSize,
                                    ThreadPool<audioprocessor::PositionProcessorChain*>& loader,
                                    RealtimeThreadPool& deleter, double sampleRate) {
    // A failed allocation is the start's own failure: a start that could not describe its chain
    // must not play as if it had. The engine's own blocks that found no memory are out of memory
    // too, whichever allocator refused them.
    Toolkit::guardedPassingOutOfMemory("ImpulseAudioViewModel::", "prepare", [&] {
        try {
            prepareEngine(busInputMask, outputMask, maxBlockSize, loader, deleter, sampleRate);
        } catch (const dsp::QConverror& error) {
            if (error.getCode() == dsp::QConverror::kOutOfMemory)
                throw std::bad_alloc();
            throw;
        }
    });
}

void ImpulseAudioViewModel::prepareEngine(std::uint64_t busInputMask, std::uint64_t outputMask,
                                          std::uint32_t maxBlockSize,
                                          ThreadPool<audioprocessor::PositionProcessorChain*>& loader,
                                          RealtimeThreadPool& deleter, double sampleRate) {
    if (processor == nullptr)
        return;
    // A mono bus is processed as Left and Right.
    const std::uint64_t configInput = std::popcount(busInputMask) == 1 ? model::kStereoInput : busInputMask;
    {
        const std::lock_guard guard(sendMutex);
        if (!processor->setup({configInput, outputMask, maxBlockSize, sampleRate}, loader, deleter))
            return;
        // The new engine has no chain yet: it needs the description even when it is unchanged.
        lastSent.reset();
    }
    refresh();
}

void ImpulseAudioViewModel::refresh() {
    changeHeld = false;
    if (plugin != nullptr)
        readParameters();
    collectChannels();
    sendGain();
    updateAudioProcessor();
}

void ImpulseAudioViewModel::collectChannels() {
    if (!positionList.isValid()) {
        // No data model yet: no position to listen to.
        currentPosition = ValueTree();
        channelNodes.clear();
        return;
    }
    const std::int32_t index = model::readCurrentPositionIndex(positionList);
    // Move assignment drops our registration with the old node; we register with the new one.
    currentPosition = model::getPosition(positionList, index);
    currentPosition.addListener(this);

    channelNodes.clear();
    const int count = std::popcount(inputMask);
    for (int ordinal = 0; ordinal < count; ++ordinal) {
        const std::uint64_t bit = model::inputChannelBit(inputMask, static_cast<std::uint32_t>(ordinal));
        ValueTree channel = model::getChannel(currentPosition, bit);
        if (!channel.isValid())
            continue;
        channelNodes.push_back(std::move(channel));
        channelNodes.back().addListener(this);
    }
}

void ImpulseAudioViewModel::updateAudioProcessor() {
    std::optional<PositionProcessorDTO> described = describePosition();
    if (!described)
        return;
    const std::lock_guard guard(sendMutex);
    positionDescription = std::move(described);
    sendComposed();
}

void ImpulseAudioViewModel::sendComposed() {
    PositionProcessorDTO dto = *positionDescription;
    dto.timeStretch = static_cast<double>(reverbTime / kHallReverbTimeFloat);
    // Rows already silenced by a mute or a solo stay silent under any width gain.
    for (std::size_t ordinal = 0; ordinal < dto.channels.size(); ++ordinal)
        applyWidth(dto.channels[ordinal].wetGainMatrix, ordinal != 0);
    // Exact comparison: a NaN never compares equal, so such a description is always sent.
    if (lastSent && *lastSent == dto)
        return;
    lastSent = std::move(dto);
    sendDescription(*lastSent);
}

std::optional<PositionProcessorDTO> ImpulseAudioViewModel::describePosition() const {
    bool anyWetSolo = false;
    for (const ValueTree& node : channelNodes)
        anyWetSolo = anyWetSolo || anySet(model::getWetSolos(node));
    const bool dryOnly = model::getDrySolo(currentPosition) && !anyWetSolo;

    if (!positionList.isValid())
        return std::nullopt;
    const ValueTree position =
        model::getPosition(positionList, model::readCurrentPositionIndex(positionList));
    if (!position.isValid())
        return std::nullopt;

    PositionProcessorDTO dto;
    const int count = std::popcount(inputMask);
    for (int ordinal = 0; ordinal < count; ++ordinal) {
        const std::uint64_t bit = model::inputChannelBit(inputMask, static_cast<std::uint32_t>(ordinal));
        const ValueTree channel = model::getChannel(position, bit);
        const auto positionIndex = model::getPositionIndex(channel);
        const auto angle = model::getAngle(channel);
        // A strip the editor has not placed yet: keep playing what plays.
        if (!positionIndex || !angle)
            return std::nullopt;

        const std::vector<bool> solos = model::getWetSolos(channel);
        const bool soloed = anySet(solos);
        const bool muted = anyWetSolo ? !soloed : dryOnly;

        Matrix wet = model::getMatrix(channel, model::ids::kWetGainMatrix);
        if (muted) {
            for (auto& row : wet)
                std::fill(row.begin(), row.end(), 0.0);
        }
        if (soloed) {
            for (std::size_t row = 0; row < wet.size(); ++row)
                if (row >= solos.size() || !solos[row])
                    std::fill(wet[row].begin(), wet[row].end(), 0.0);
        }

        PositionProcessorDTO::Channel entry;
        entry.positionIndex = *positionIndex;
        entry.angle = *angle;
        entry.wetGainMatrix = std::move(wet);
        entry.delayMatrix = model::getMatrix(channel, model::ids::kDelayMatrix);
        for (std::uint32_t microphone = 0; microphone < model::kNumMicrophones; ++microphone) {
            if (const auto cutOff = model::getCutOffOverride(channel, microphone))
                entry.cutOffOverrides[microphone] = {static_cast<double>(*cutOff), true};
        }
        dto.channels.push_back(std::move(entry));
    }

    for (std::uint32_t band = 0; band < model::kNumEqBands; ++band) {
        auto& eq = dto.eq[band];
        eq.filterType = filterTypeCode(model::getEqBandType(position, band));
        eq.frequency = static_cast<float>(model::getEqBandFrequency(position, band));
        eq.gain = static_cast<float>(model::getEqBandGain(position, band));
        eq.q = static_cast<float>(model::getEqBandQ(position, band));
        eq.enabled = model::getEqBandEnabled(position, band) ? 1.0f : 0.0f;
    }
    dto.dryDelay = model::getDryDelay(position);
    return dto;
}

void ImpulseAudioViewModel::describeNoPosition() {
    const std::lock_guard guard(sendMutex);
    positionDescription.reset();
    PositionProcessorDTO empty;
    if (lastSent && *lastSent == empty)
        return;
    lastSent = std::move(empty);
    sendDescription(*lastSent);
}

void ImpulseAudioViewModel::applyWidth(Matrix& matrix, bool secondChannel) const {
    if (width > kNeutralWidth) {
        const float x = std::clamp(2.0f * width - 1.0f, 0.0f, 1.0f);
        const float wideGain = std::pow(10.0f, kWideBoostDb * x / 20.0f);
        scaleRow(matrix, kRowWA, wideGain);
        scaleRow(matrix, kRowWB, wideGain);
        return;
    }
    const float x = std::clamp(2.0f * width, 0.0f, 1.0f);
    const float wideGain = std::pow(10.0f, (-kWideFloorDb * x + kWideFloorDb) / 20.0f);
    scaleRow(matrix, kRowWA, wideGain);
    scaleRow(matrix, kRowWB, wideGain);
    for (const std::size_t row : {kRowL, kRowR, kRowSL, kRowSR})
        scaleRow(matrix, row, x);
    if (secondChannel)
        scaleRow(matrix, kRowC, x);
}

void ImpulseAudioViewModel::valueTreePropertyChanged(ValueTree& node, const std::string& property) {
    guarded("valueTreePropertyChanged", [&] { handlePropertyChange(node, property); });
}

void ImpulseAudioViewModel::handlePropertyChange(ValueTree& node, const std::string& property) {
    // Every branch below is part of a refresh, which the end of the hold runs.
    if (holdDepth > 0) {
        changeHeld = true;
        return;
    }
    const bool presetCreation = isPresetCreation();
    if (property == model::ids::kCurrentPositionIndex) {
        collectChannels();
        updateAudioProcessor();
        sendGain();
        return;
    }
    // The current position's bands are what the equaliser parameters write at a gesture's end (a
    // knob or host automation): they are heard at once in every mode. Other edits without preset
    // creation wait for the next refresh, index change or width/reverb-time take-up.
    if (property.starts_with(model::ids::kIdEq) && storingBands)
        return;
    if (!presetCreation) {
        if (property.starts_with(model::ids::kIdEq) && node == currentPosition)
            updateAudioProcessor();
        return;
    }
    if (property == model::ids::kIdGain && node.getType() == model::ids::kPosition) {
        sendGain(); // the live gain never needs a new chain
    } else if (property == model::ids::kWetSolo || property == model::ids::kDrySolo ||
               property.starts_with(model::ids::kIdEq)) {
        updateAudioProcessor();
    } else {
        updateAudioProcessor();
        sendGain();
    }
}

void ImpulseAudioViewModel::valueTreeChildAdded(ValueTree&, ValueTree&) {}

void ImpulseAudioViewModel::valueTreeChildRemoved(ValueTree&, ValueTree&, std::int32_t) {
    guarded("valueTreeChildRemoved", [this] {
        if (!currentPosition.isValid() || isInList(positionList, currentPosition))
            return;
        // The current entry went. When entries followed it, the list's index is left as it is and
        // already names the entry that moved up, so no index change will tell us: take it up now.
        // When it was the last entry the index is clamped next, and that change sends.
        collectChannels();
        if (!currentPosition.isValid())
            return;
        updateAudioProcessor();
        sendGain();
    });
}

void ImpulseAudioViewModel::valueTreeRedirected(ValueTree&) {}

bool ImpulseAudioViewModel::notify(int what, void* data) {
    if (plugin == nullptr)
        return true;
    if (what == Toolkit::PluginDestroyed) {
        const std::lock_guard guard(sendMutex);
        plugin = nullptr;
        return true;
    }
    if (what != Toolkit::ParameterEditChanged || data == nullptr)
        return false;

    const std::uint32_t index = *static_cast<const std::uint32_t*>(data);
    if (plugin->isParameterEditing(static_cast<int>(index)))
        return false; // a gesture began: the value is taken up when it ends
    if (index != widthParameter && index != reverbTimeParameter)
        return true;
    if (!utils::isMainThread()) {
        // A gesture may end on any thread, but the tree and the last description belong to the
        // main thread: one thread sends every description.
        guarded("notify", [&] {
            dispatcher->dispatchOnMain([this, index] { takeUpGestureEnd(index); }, true,
                                       utils::MainJob::Guard(lifetime));
        });
        return true;
    }
    takeUpGestureEnd(index);
    return true;
}

void ImpulseAudioViewModel::takeUpGestureEnd(std::uint32_t index) {
    // A gesture begun again meanwhile is taken up when that one ends.
    if (plugin == nullptr || plugin->isParameterEditing(static_cast<int>(index)))
        return;
    guarded("notify", [&] {
        bool changed = false;
        {
            const std::lock_guard guard(sendMutex);
            changed =
                index == widthParameter ? takeUpWidth() : index == reverbTimeParameter && takeUpReverbTime();
        }
        if (changed)
            updateAudioProcessor();
    });
}

void ImpulseAudioViewModel::readParameters() {
    const std::lock_guard guard(sendMutex);
    takeUpWidth();
    takeUpReverbTime();
}

bool ImpulseAudioViewModel::takeUpWidth() {
    const float value = widthFromPlain(plugin->getParameterMappedValue(static_cast<int>(widthParameter)));
    if (value == width)
        return false;
    width = value;
    return true;
}

bool ImpulseAudioViewModel::takeUpReverbTime() {
    const float value = plugin->getParameterMappedValue(static_cast<int>(reverbTimeParameter));
    if (value == reverbTime)
        return false;
    reverbTime = value;
    return true;
}

void ImpulseAudioViewModel::sendGain() {
    const auto gain = static_cast<float>(model::getGain(currentPosition));
    if (tap.gain)
        tap.gain(gain);
    else if (processor != nullptr)
        processor->setGain(gain);
}

void ImpulseAudioViewModel::sendDescription(const PositionProcessorDTO& dto) {
    if (tap.description)
        tap.description(dto);
    else if (processor != nullptr)
        processor->setNewData(dto);
}

} // namespace halvo::tarrow::audioviewmodel

#include "reverb/PositionChainBuilder.h"

#include "common/dsp/Matrix.h"
#include "dsp/IConvolver.h"
#include "dsp/QConvolutionReverb.h"
#include "dsp/QLib.h"
#include "dsp/RealFFT.h"
#include "reverb/ChainHearing.h"
#include "reverb/HallReverbTime.h"
#include "reverb/ImpulseCache.h"
#include "reverb/ImpulseDecoder.h"
#include "reverb/PositionChainProcessing.h"
#include "reverb/PositionProcessorChain.h"
#include "reverb/ResampleImpulse.h"
#include "reverb/ResamplerTableCache.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <system_error>

namespace halvo::tarrow::audioprocessor {

namespace {

using common::dsp::MicrophoneMatrix;
using halvo::dsp::SampleVector;
using Impulses = std::vector<SampleVector>;
// A channel's microphones as fetched: shared with the impulse cache, read only.
using FetchedImpulses = std::vector<std::shared_ptr<const SampleVector>>;

constexpr double kRecordingRate = 44100.0;
constexpr int kConvolutionLatency = 64;
constexpr int kConvolverMode = 1; // CPU back end only
// Samples of the level measurement's noise at the recordings' rate.
constexpr int kMeasurementLength = 32768;
// Gains below this are left out of the mix.
constexpr float kMixedGain = 1e-6f;
// The wet level the measurement aims at: about 9 dB below the input's.
const double kWetLevel = std::pow(10.0, -0.45);
// Below this a norm counts as no signal.
constexpr float kSilentNorm = 0.01f;
// Below 0.95 of the hall's reverb time the decay is reshaped; above 1.0 time is stretched.
constexpr float kReshapeLimit = 0.95f;
constexpr float kShortestStretch = 0.05f;
// The reshaped decay leaves the direct sound and the first reflections alone for this long.
constexpr double kUntouchedSeconds = 0.05;
constexpr double kEnvelopeFloor = 1e-20;
// A new chain hears the input for as long as its response takes to lose all but this share of its
// energy (40 dB): what older input would add to its output is inaudible under the rest.
constexpr double kPrimedEnergyShare = 1e-4;

// Every transform size the convolver's partitions can have, planned once per process: the first
// build plans them beside its fetch instead of inside the convolver's load.
std::atomic<bool> transformsPlanned{false};

void planTransforms() noexcept {
    try {
        for (int size = 2 * kConvolutionLatency; size <= 2 * halvo::dsp::kMaxConvolverPartition; size *= 2)
            halvo::dsp::RealFFT transform(size);
        transformsPlanned.store(true, std::memory_order_release);
    } catch (...) {
        // The convolver plans what it needs when it is loaded.
    }
}

// A rate in kHz with one decimal, none when it rounds to a whole number; the same in every locale.
std::string kilohertz(double rate) {
    std::array<char, 32> text{};
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), rate / 1000.0, std::chars_format::fixed, 1).ptr;
    std::string written(text.data(), end);
    if (written.ends_with(".0"))
        written.resize(written.size() - 2);
    return written;
}

float norm(std::span<const float> signal) {
    float sum = 0.0f;
    for (float sample : signal)
        sum += sample * sample;
    return std::sqrt(sum);
}

float meanOfAudible(const std::vector<float>& norms) {
    float sum = 0.0f;
    int count = 0;
    for (float value : norms)
        if (value > kSilentNorm) {
            sum += value;
            ++count;
        }
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

// The onset of a microphone in seconds of the recording: its override, else the cached onset.
double onsetSeconds(const data::QPackData& pack, const data::QPackData::IndexEntry& entry,
                    const PositionProcessorDTO::CutOffOverride& cutOff) {
    if (cutOff.present)
        return cutOff.seconds;
    return static_cast<double>(pack.getCachedImpulseStart(entry)) / kRecordingRate;
}

// The matrix row of an entry: its microphone's place in the pack's microphone order, found by name,
// so that a pack missing a microphone does not shift the rows of the ones after it.
std::size_t microphoneRow(const data::QPackData& pack, const data::QPackData::IndexEntry& entry) {
    const auto& names = pack.getMicrophoneNames();
    const auto found = std::find(names.begin(), names.end(), data::QPackData::entryName(entry));
    return static_cast<std::size_t>(found - names.begin());
}

const PositionProcessorDTO::CutOffOverride& overrideOf(const PositionProcessorDTO::Channel& channel,
                                                       std::size_t row) {
    static const PositionProcessorDTO::CutOffOverride none;
    return row < channel.cutOffOverrides.size() ? channel.cutOffOverrides[row] : none;
}

// Whether the mix puts the row into any of the columns (its threshold for a gain).
bool rowIsMixed(const std::vector<std::vector<double>>& gains, std::size_t row,
                const std::vector<int>& columns) {
    if (row >= gains.size())
        return false;
    return std::any_of(columns.begin(), columns.end(), [&](int column) {
        const auto k = static_cast<std::size_t>(column);
        return k < gains[row].size() && std::fabs(static_cast<float>(gains[row][k])) >= kMixedGain;
    });
}

// Every impulse of one channel multiplied by the envelope of a reverb time of stretch x 1.8 s,
// counted at the working rate, then cut where the envelope has died away.
void reshapeDecay(Impulses& outputs, float stretch, float workingRate, const QLib& lib) {
    if (outputs.empty())
        return;
    const float t = std::max(stretch, kShortestStretch);
    const float extraDecayDb = 60.0f / (t * static_cast<float>(kHallReverbTime)) + (-33.333336f);
    const std::size_t length = outputs.front().size();
    SampleVector envelope(length, 1.0f);
    const auto untouched = static_cast<std::size_t>(std::lround(kUntouchedSeconds * workingRate));
    std::size_t cut = length;
    for (std::size_t i = untouched; i < length; ++i) {
        const double seconds = static_cast<double>(static_cast<float>(i - untouched)) / workingRate;
        const double value = std::pow(10.0, -seconds * extraDecayDb / 20.0);
        if (value < kEnvelopeFloor) {
            std::fill(envelope.begin() + static_cast<std::ptrdiff_t>(i), envelope.end(), 0.0f);
            cut = i;
            break;
        }
        envelope[i] = static_cast<float>(value);
    }
    for (auto& impulse : outputs) {
        lib.multiplyInPlace(impulse.data(), envelope.data(),
                            static_cast<int>(std::min(impulse.size(), envelope.size())));
        if (cut < length)
            impulse.resize(cut, 0.0f);
    }
}

// Runs fetch(0) to fetch(count - 1) on this thread and one helper: decoding and resampling the
// microphones is most of a build, and every microphone is fetched on its own (the pack's onset
// cache and the build's resampler tables are shared safely). The helper takes indices from the
// front and this thread from the back, so which thread fetches what depends only on how long each
// fetch takes. Stops handing out indices once cancelled or once a fetch has thrown; waits for the
// helper and rethrows the first failure. Without a thread to be had, all runs here.
template <class Fetch>
void fetchOnTwoThreads(std::size_t count, const Fetch& fetch, const std::atomic<bool>& cancelled) {
    std::mutex mutex;
    std::size_t front = 0;
    std::size_t back = count;
    const auto take = [&](bool fromBack) -> std::optional<std::size_t> {
        const std::lock_guard lock(mutex);
        if (front >= back || cancelled.load(std::memory_order_relaxed))
            return std::nullopt;
        return fromBack ? --back : front++;
    };
    const auto work = [&](bool fromBack) {
        while (const auto k = take(fromBack)) {
            try {
                fetch(*k);
            } catch (...) {
                const std::lock_guard lock(mutex);
                front = back;
                throw;
            }
        }
    };
    std::future<void> helper;
    if (count > 1) {
        try {
            helper = std::async(std::launch::async, work, false);
        } catch (const std::system_error&) {
            // No thread to be had: this one fetches them all.
        }
    }
    std::exception_ptr failure;
    try {
        work(true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (helper.valid()) {
        try {
            helper.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The wet level is measured as at the recordings' rate, whatever the host's: the noise is the one
// the measurement plays at 44.1 kHz, converted to the host's rate like the impulses. Fresh noise at
// twice the rate spreads the same level per sample over twice the band, half of it above anything
// the hall holds; normalised on that, the audible band came out about 3.4 dB louder with every
// doubling of the rate.
void measureLevel(PositionProcessorChain& chain, int numOutputs, int blockSize, double sampleRate,
                  ResamplerTableCache& tables) {
    SampleVector recorded = makeNoise(kMeasurementLength);
    const SampleVector noise =
        sampleRate == kRecordingRate ? std::move(recorded) : resampleImpulse(recorded, sampleRate, tables);
    const int length = static_cast<int>(noise.size());
    std::vector<SampleVector> outputs;
    for (int o = 0; o < numOutputs; ++o)
        outputs.emplace_back(static_cast<std::size_t>(length), 0.0f);
    std::vector<float*> outputPointers(static_cast<std::size_t>(numOutputs));
    for (int done = 0; done < length; done += blockSize) {
        const int n = std::min(blockSize, length - done);
        for (int o = 0; o < numOutputs; ++o)
            outputPointers[static_cast<std::size_t>(o)] = outputs[static_cast<std::size_t>(o)].data() + done;
        // Both inputs get the same noise.
        const float* inputs[2] = {noise.data() + done, noise.data() + done};
        chain.convolver->process(outputPointers.data(), inputs, n);
    }
    chain.convolver->reset();

    const float noiseNorm = norm(noise);
    const float averageIn = meanOfAudible({noiseNorm, noiseNorm});
    std::vector<float> outputNorms;
    for (const auto& output : outputs)
        outputNorms.push_back(norm(output));
    const float averageOut = meanOfAudible(outputNorms);
    chain.normalisationGain =
        averageOut >= kSilentNorm
            ? static_cast<float>(kWetLevel * static_cast<double>(averageIn / averageOut))
            : 0.0f;
}

// The samples after which the impulses together keep less than kPrimedEnergyShare of their energy.
// Each sample's energy is summed where it is needed, twice over, instead of kept: a table of them
// took a fresh megabyte or two from the system on every build, which cost more than the sums.
std::uint64_t audibleLength(const QConvolutionReverb::Impulses& impulses, std::size_t length) {
    const auto energyAt = [&](std::size_t i) {
        double energy = 0.0;
        for (const auto& outputs : impulses)
            for (const auto& impulse : outputs)
                if (i < impulse.size())
                    energy += static_cast<double>(impulse[i]) * impulse[i];
        return energy;
    };
    double total = 0.0;
    for (std::size_t i = 0; i < length; ++i)
        total += energyAt(i);
    double remaining = 0.0;
    std::size_t end = length;
    while (end > 0 && remaining + energyAt(end - 1) <= kPrimedEnergyShare * total)
        remaining += energyAt(--end);
    return end;
}

} // namespace

SampleVector makeNoise(int n) {
    std::mt19937 twister; // default seed 5489
    SampleVector noise(static_cast<std::size_t>(std::max(n, 0)));
    for (float& value : noise) {
        const double low = static_cast<double>(twister());
        const double high = static_cast<double>(twister());
        value = static_cast<float>((high * 4294967296.0 + low) * 0x1p-64);
    }
    return noise;
}

bool hallPlaysAt(double sampleRate) noexcept {
    return sampleRate >= kLowestHallRate && sampleRate <= kHighestHallRate;
}

std::string hallCondition(double sampleRate) {
    // Before a host has set a rate there is nothing to say.
    if (!(sampleRate > 0.0) || hallPlaysAt(sampleRate))
        return {};
    return "Dry only: the hall plays at " + kilohertz(kLowestHallRate) + " to " +
           kilohertz(kHighestHallRate) + " kHz";
}

SampleVector fetchImpulse(double targetRate, const data::QPackData& pack,
                          const data::QPackData::IndexEntry& entry, double startOverride, bool hasOverride,
                          ResamplerTableCache& tables, const std::atomic<bool>* cancelled) {
    const std::uint64_t start = hasOverride ? data::startOverrideToSamples(startOverride) : 0;
    std::optional<SampleVector> decoded = data::decodeImpulse(pack, entry, start, hasOverride);
    if (!decoded)
        return {};
    if (targetRate == kRecordingRate)
        return std::move(*decoded);
    return resampleImpulse(*decoded, targetRate, tables, cancelled);
}

PositionProcessorChain* buildPositionChain(const PositionChainContext& context,
                                           const PositionProcessorDTO& source,
                                           const std::atomic<bool>& cancelled) {
    int checkpoint = 0;
    const auto isCancelled = [&] {
        if (context.observer != nullptr)
            context.observer->checkpoint(checkpoint);
        ++checkpoint;
        return cancelled.load(std::memory_order_acquire);
    };
    const PositionProcessorDTO dto = source;
    const ConfigData& config = context.config;
    const data::QPackData& pack = *context.pack;
    const std::shared_ptr<QLib> lib = QLib::getInstance();
    const int numInputs = std::popcount(config.inputMask);
    const int numOutputs = std::popcount(config.outputMask);
    const int blockSize = static_cast<int>(context.blockSize);

    float workingRate = static_cast<float>(config.sampleRate);
    if (dto.timeStretch > 1.0)
        workingRate = static_cast<float>(dto.timeStretch * workingRate);
    const double targetRate = workingRate;

    std::vector<int> outputColumns;
    for (std::uint64_t bits = config.outputMask; bits != 0; bits &= bits - 1)
        outputColumns.push_back(std::countr_zero(bits));

    std::future<void> planning;
    if (!transformsPlanned.load(std::memory_order_acquire)) {
        try {
            planning = std::async(std::launch::async, planTransforms);
        } catch (const std::system_error&) {
            // No thread to be had: the convolver plans as it loads.
        }
    }

    // Fetch every microphone of every channel, trimmed at its onset and at the working rate. A
    // microphone that no output hears is only decoded, for its onset, when it is audible elsewhere.
    ResamplerTableCache tables;
    std::vector<FetchedImpulses> fetched;
    const bool dryOnly = !hallPlaysAt(config.sampleRate);
    for (const auto& channel : dto.channels) {
        if (dryOnly)
            break;
        if (isCancelled())
            return nullptr;
        const auto entries = pack.getImpulseAvailability(channel.positionIndex, channel.angle);
        FetchedImpulses& impulses = fetched.emplace_back(entries.size());
        const auto fetchMicrophone = [&](std::size_t m) {
            if (context.observer != nullptr)
                context.observer->fetching(m);
            const std::size_t row = microphoneRow(pack, entries[m]);
            const auto& cutOff = overrideOf(channel, row);
            if (!rowIsMixed(channel.wetGainMatrix, row, outputColumns)) {
                // Not heard, but its onset places the others.
                if (!cutOff.present && pack.getCachedImpulseStart(entries[m]) == 0)
                    data::decodeImpulse(pack, entries[m], 0, false);
                return;
            }
            // Rounded to the nearest sample of the 44.1 kHz recording.
            const double startOverride = cutOff.present ? std::round(cutOff.seconds * kRecordingRate) : 0.0;
            const auto fetch = [&] {
                return fetchImpulse(targetRate, pack, entries[m], startOverride, cutOff.present, tables,
                                    &cancelled);
            };
            const ImpulseCache::Key key{&entries[m].get(), targetRate, startOverride, cutOff.present};
            impulses[m] = context.impulses != nullptr ? context.impulses->get(key, fetch)
                                                      : std::make_shared<const SampleVector>(fetch());
        };
        fetchOnTwoThreads(entries.size(), fetchMicrophone, cancelled);
    }

    // The earliest onset among all microphones of the places played, whatever their gains: a gain
    // that happens to be 0 (Width 0 %, a solo) must not move the whole response in time. Without
    // microphones nothing is shifted.
    double minStart = std::numeric_limits<float>::max();
    for (const auto& channel : dto.channels) {
        if (dryOnly)
            break;
        if (isCancelled())
            return nullptr;
        const auto entries = pack.getImpulseAvailability(channel.positionIndex, channel.angle);
        for (const auto& entry : entries)
            minStart = std::min(minStart,
                                onsetSeconds(pack, entry, overrideOf(channel, microphoneRow(pack, entry))));
    }
    const bool haveOnset = minStart < std::numeric_limits<float>::max();

    // Mix each channel's microphones into one impulse per output speaker. Only the columns of the
    // output speakers are filled: the others would be mixed only to be thrown away.
    const bool reshape = dto.timeStretch < 1.0 && static_cast<float>(dto.timeStretch) <= kReshapeLimit;
    QConvolutionReverb::Impulses impulseSet;
    for (std::size_t c = 0; c < fetched.size(); ++c) {
        if (isCancelled())
            return nullptr;
        if (fetched[c].empty())
            continue;
        const auto& channel = dto.channels[c];
        const auto entries = pack.getImpulseAvailability(channel.positionIndex, channel.angle);
        auto matrix = std::make_unique<MicrophoneMatrix>();
        matrix->setSampleRate(static_cast<int>(workingRate));
        for (std::size_t m = 0; m < std::size_t{MicrophoneMatrix::rows}; ++m) {
            // Each microphone keeps its arrival time relative to the earliest audible one.
            double shift = 0.0;
            if (haveOnset && m < entries.size())
                shift = onsetSeconds(pack, entries[m], overrideOf(channel, microphoneRow(pack, entries[m]))) -
                        minStart;
            for (int column : outputColumns) {
                const auto k = static_cast<std::size_t>(column);
                if (m < channel.wetGainMatrix.size() && k < channel.wetGainMatrix[m].size())
                    matrix->setGain(static_cast<int>(m), column,
                                    static_cast<float>(channel.wetGainMatrix[m][k]));
                if (m < channel.delayMatrix.size() && k < channel.delayMatrix[m].size())
                    matrix->setDelay(static_cast<int>(m), column,
                                     static_cast<float>(channel.delayMatrix[m][k] + shift));
            }
        }
        Impulses outputs;
        std::vector<std::span<const float>> microphones;
        for (const auto& impulse : fetched[c])
            microphones.push_back(impulse ? std::span<const float>(*impulse) : std::span<const float>());
        common::dsp::mixMicrophones(outputs, *matrix, microphones, outputColumns);
        fetched[c].clear();
        if (reshape)
            reshapeDecay(outputs, static_cast<float>(dto.timeStretch), workingRate, *lib);
        impulseSet.push_back(std::move(outputs));
    }
    if (isCancelled())
        return nullptr;

    // A channel without impulses silences the whole wet path; the dry path still plays.
    if (impulseSet.size() < dto.channels.size() || impulseSet.empty())
        impulseSet.assign(std::max<std::size_t>(dto.channels.size(), 1),
                          Impulses(static_cast<std::size_t>(numOutputs), SampleVector(1, 0.0f)));
    // The convolver has the two inputs Left and Right, the first two channels; one channel drives both.
    impulseSet.resize(std::min<std::size_t>(impulseSet.size(), 2));
    if (impulseSet.size() == 1)
        impulseSet.push_back(impulseSet.front());
    std::size_t longest = 0;
    for (const auto& outputs : impulseSet)
        for (const auto& impulse : outputs)
            longest = std::max(longest, impulse.size());
    for (auto& outputs : impulseSet)
        for (auto& impulse : outputs)
            impulse.resize(longest, 0.0f);
    const std::uint64_t audible = audibleLength(impulseSet, longest);

    if (planning.valid())
        planning.get();
    auto chain = std::make_unique<PositionProcessorChain>();
    chain->convolver = std::make_unique<QConvolutionReverb>(context.audioThread);
    // A convolver that refuses leaves a silent wet path, which the measurement then confirms. One
    // that found no memory would play that silence as if it were the chain asked for: the build
    // runs out of memory instead, and is tried again.
    const bool taken = chain->convolver->init(numOutputs, 2, blockSize, kConvolutionLatency, kConvolverMode) &&
                       chain->convolver->setImpulses(impulseSet);
    if (!taken && chain->convolver->ranOutOfMemory())
        throw std::bad_alloc();
    impulseSet.clear();
    if (isCancelled())
        return nullptr;

    if (dryOnly) {
        // No hall to measure: the wet path stays silent.
        chain->normalisationGain = 0.0f;
    } else if (config.sampleRate < kRecordingRate) {
        // Below the recordings' rate the response loses their top band, and a measurement here
        // would make up for it in the band that is left: the level is that of the same chain at
        // 44.1 kHz, whose response holds every band this one has, at the same level per hertz.
        PositionChainContext recorded;
        recorded.config = config;
        recorded.config.sampleRate = kRecordingRate;
        recorded.blockSize = context.blockSize;
        recorded.pack = context.pack;
        recorded.audioThread = context.audioThread;
        const std::unique_ptr<PositionProcessorChain> reference(buildPositionChain(recorded, dto, cancelled));
        if (!reference)
            return nullptr;
        chain->normalisationGain =
            static_cast<float>(reference->normalisationGain * (kRecordingRate / config.sampleRate));
    } else {
        measureLevel(*chain, numOutputs, blockSize, config.sampleRate, tables);
    }

    chain->allocate(numInputs, numOutputs, context.blockSize, config.sampleRate);
    // The equaliser is designed at the working rate: stretched impulses lower it with them.
    for (std::size_t b = 0; b < chain->eqBands.size(); ++b) {
        const auto& band = dto.eq[b];
        for (auto& filter : chain->eqBands[b]) {
            filter.setup(static_cast<int>(band.filterType), band.enabled != 0.0f, 1, band.gain,
                         band.frequency, targetRate, band.q);
            // A new chain starts as designed; a switched-off band would otherwise fade out over
            // its first block, whose length is the host's.
            filter.reset();
        }
    }
    if (context.live != nullptr) {
        chain->dryWet = &context.live->dryWet;
        chain->highShelf = &context.live->highShelf;
        chain->lowShelf = &context.live->lowShelf;
        chain->gain = &context.live->gain;
        chain->outputDelayMs = &context.live->outputDelayMs;
    }
    chain->extraDryDelay = 0;
    chain->dryOnly = dryOnly;
    chain->inputMask = config.inputMask;
    chain->responseLength = audible;
    chain->place.reserve(dto.channels.size());
    for (const auto& channel : dto.channels)
        chain->place.emplace_back(channel.positionIndex, channel.angle);
    if (context.history != nullptr)
        ChainHearing(context.history, numOutputs, blockSize).prime(*chain, config.sampleRate, cancelled,
                                                                   context.observer);
    if (cancelled.load(std::memory_order_acquire))
        return nullptr;
    return chain.release();
}

} // namespace halvo::tarrow::audioprocessor

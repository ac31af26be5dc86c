// What a chain build spends on impulses, on the generated hall pack: FLAC decoding of one
// microphone's stream (2.5 s at 44.1 kHz), the whole fetch (copy, decode, onset, fade, scale), the
// resampler's table design and run for 44.1 -> 48 kHz and 44.1 -> 96 kHz, and mixing the nine
// microphones of one input channel into the speaker slots. A stereo build at 48 kHz does 18 fetches,
// 18 resamplings (one design with the build's table cache) and 2 mixes.

#include "common/dsp/Matrix.h"
#include "reverb/EmbeddedDataPack.h"
#include "reverb/FlacDecoder.h"
#include "reverb/ImpulseDecoder.h"
#include "reverb/QPackData.h"
#include "reverb/QPackFormat.h"
#include "reverb/ResampleImpulse.h"
#include "reverb/ResamplerTableCache.h"
#include "reverb/cSRC.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using halvo::tarrow::data::QPackData;

const QPackData& hallPack() {
    static const auto pack = [] {
        const auto bytes = halvo::tarrow::data::embeddedDataPack();
        return std::make_shared<const QPackData>(bytes.data(), bytes.size());
    }();
    return *pack;
}

const QPackData::IndexEntry& centreEntry() {
    return hallPack().getImpulseAvailability(18, 0)[1].get();
}

halvo::dsp::SampleVector centreImpulse() {
    return *halvo::tarrow::data::decodeImpulse(hallPack(), centreEntry(), 0, false);
}

void BM_FlacDecode(benchmark::State& state) {
    const auto& entry = centreEntry();
    const std::uint8_t* start =
        hallPack().getData() + entry.offset + halvo::tarrow::data::qpack::streamPrefixSize;
    const std::vector<std::uint8_t> stream(start, start + entry.size);
    halvo::dsp::SampleVector samples;
    for (auto _ : state) {
        halvo::tarrow::data::FlacDecoderContext context;
        halvo::tarrow::data::readFlacMetadata(context, stream);
        halvo::tarrow::data::decodeFlacStream(samples, context);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(state.iterations()) *
                                                          static_cast<double>(samples.size()) / 44100.0,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlacDecode)->Unit(benchmark::kMillisecond);

void BM_DecodeImpulse(benchmark::State& state) {
    const auto& entry = centreEntry();
    for (auto _ : state)
        benchmark::DoNotOptimize(halvo::tarrow::data::decodeImpulse(hallPack(), entry, 0, false));
}
BENCHMARK(BM_DecodeImpulse)->Unit(benchmark::kMillisecond);

void BM_ResamplerDesign(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(halvo::tarrow::audioprocessor::cSRC::designUpFilter(rate));
}
BENCHMARK(BM_ResamplerDesign)->Arg(48000)->Arg(96000)->Unit(benchmark::kMicrosecond);

// The conversion alone, its table from the build's cache.
void BM_ResampleImpulse(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const auto impulse = centreImpulse();
    halvo::tarrow::audioprocessor::ResamplerTableCache cache;
    (void)cache.get(static_cast<int>(rate));
    for (auto _ : state)
        benchmark::DoNotOptimize(halvo::tarrow::audioprocessor::resampleImpulse(impulse, rate, cache));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(impulse.size()));
}
BENCHMARK(BM_ResampleImpulse)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

// Design and conversion, as an uncached call does.
void BM_ResampleImpulseUncached(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const auto impulse = centreImpulse();
    for (auto _ : state)
        benchmark::DoNotOptimize(halvo::tarrow::audioprocessor::resampleImpulse(impulse, rate));
}
BENCHMARK(BM_ResampleImpulseUncached)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

// One input channel of position 18 at 48 kHz: nine microphones into the 51 slots, wet gains on
// the stereo pair, each row delayed by its onset as the chain builder does.
void BM_MixMicrophones(benchmark::State& state) {
    const auto entries = hallPack().getImpulseAvailability(18, 0);
    std::vector<halvo::dsp::SampleVector> mics;
    halvo::tarrow::audioprocessor::ResamplerTableCache cache;
    for (const auto& entry : entries)
        mics.push_back(halvo::tarrow::audioprocessor::resampleImpulse(
            *halvo::tarrow::data::decodeImpulse(hallPack(), entry.get(), 0, false), 48000.0, cache));
    std::uint64_t earliest = ~std::uint64_t{0};
    for (const auto& entry : entries)
        earliest = std::min(earliest, hallPack().getCachedImpulseStart(entry.get()));
    halvo::common::dsp::MicrophoneMatrix matrix;
    matrix.setSampleRate(48000);
    for (int m = 0; m < 9; ++m) {
        const double shift =
            static_cast<double>(hallPack().getCachedImpulseStart(entries[m].get()) - earliest) / 44100.0;
        for (const int column : {0, 1}) {
            matrix.setGain(m, column, 0.3f);
            matrix.setDelay(m, column, static_cast<float>(shift));
        }
    }
    std::vector<halvo::dsp::SampleVector> out;
    for (auto _ : state) {
        halvo::common::dsp::mixMicrophones(out, matrix, mics);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["output_samples"] = static_cast<double>(out.front().size());
}
BENCHMARK(BM_MixMicrophones)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

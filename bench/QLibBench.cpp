// The vector operations the convolution engine runs in its innermost loops (split-complex
// multiply-add over a partition's bins, add), the scaling of the gain stages, and the real FFT
// forward + inverse at the engine's partition sizes. The FFT is timed through the wrapper with
// aligned arrays, with the engine's spectrum layout (imaginary parts right behind the real ones,
// so they are copied through the wrapper's buffers), and as plain FFTW on aligned arrays for
// reference: the "vs_fftw" counter is the wrapper's time over plain FFTW's for the same size.

#include "dsp/QLib.h"
#include "dsp/RealFFT.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fftw3.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace {

std::vector<float> noise(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (float& sample : samples)
        sample = distribution(random);
    return samples;
}

void BM_ComplexMultiplyAdd(benchmark::State& state) {
    const int bins = static_cast<int>(state.range(0));
    const std::shared_ptr<QLib> lib = QLib::getInstance();
    std::vector<float> re(bins, 0.0f), im(bins, 0.0f);
    const std::vector<float> aRe = noise(bins, 1), aIm = noise(bins, 2), bRe = noise(bins, 3),
                             bIm = noise(bins, 4);
    for (auto _ : state) {
        lib->complexMultiplyAdd(re.data(), im.data(), aRe.data(), aIm.data(), bRe.data(), bIm.data(), bins);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * bins);
}
BENCHMARK(BM_ComplexMultiplyAdd)->Arg(64)->Arg(4096);

void BM_AddInPlace(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::shared_ptr<QLib> lib = QLib::getInstance();
    std::vector<float> a = noise(n, 5);
    const std::vector<float> b = noise(n, 6);
    for (auto _ : state) {
        lib->addInPlace(a.data(), b.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AddInPlace)->Arg(64)->Arg(4096);

void BM_Scale(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::shared_ptr<QLib> lib = QLib::getInstance();
    std::vector<float> dst(n);
    const std::vector<float> src = noise(n, 7);
    for (auto _ : state) {
        lib->scale(dst.data(), src.data(), n, 0.5f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Scale)->Arg(64)->Arg(4096);

void BM_IsSilentMultichannel(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::shared_ptr<QLib> lib = QLib::getInstance();
    const std::vector<float> left(n, 1e-6f), right(n, 1e-6f); // silent: every sample is looked at
    const float* channels[] = {left.data(), right.data()};
    for (auto _ : state)
        benchmark::DoNotOptimize(lib->isSilent(channels, 2, n));
    state.SetItemsProcessed(state.iterations() * 2 * n);
}
BENCHMARK(BM_IsSilentMultichannel)->Arg(512);

// Plain FFTW times per size, kept so that the wrapper runs can report their ratio to them. Plain
// FFTW runs first for each size (registration order below).
std::mutex referenceMutex;
std::map<int, double> plainSecondsPerPair;

void reportAgainstPlain(benchmark::State& state, int n, double seconds) {
    const std::lock_guard<std::mutex> lock(referenceMutex);
    const auto plain = plainSecondsPerPair.find(n);
    if (plain != plainSecondsPerPair.end() && state.iterations() > 0)
        state.counters["vs_fftw"] = seconds / static_cast<double>(state.iterations()) / plain->second;
}

void BM_PlainFFTWForwardInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int bins = n / 2 + 1;
    float* time = fftwf_alloc_real(static_cast<std::size_t>(n));
    float* re = fftwf_alloc_real(static_cast<std::size_t>(bins));
    float* im = fftwf_alloc_real(static_cast<std::size_t>(bins));
    const std::vector<float> x = noise(n, 8);
    std::copy(x.begin(), x.end(), time);
    fftwf_iodim dimension{n, 1, 1};
    fftwf_plan forward =
        fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, time, re, im, FFTW_ESTIMATE);
    fftwf_plan inverse =
        fftwf_plan_guru_split_dft_c2r(1, &dimension, 0, nullptr, re, im, time, FFTW_ESTIMATE);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0) {
        const std::lock_guard<std::mutex> lock(referenceMutex);
        plainSecondsPerPair[n] = elapsed.count() / static_cast<double>(state.iterations());
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(time);
    fftwf_free(re);
    fftwf_free(im);
    state.SetItemsProcessed(state.iterations() * n);
}

// layout 0: separate aligned arrays; 1: the engine's one buffer of N + 2 floats.
void BM_RealFFTForwardInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool engineLayout = state.range(1) != 0;
    const int bins = n / 2 + 1;
    halvo::dsp::RealFFT fft(n);
    std::vector<float> time = noise(n, 8);
    std::vector<float> spectrum(2 * static_cast<std::size_t>(bins) + 8);
    std::vector<float> separateIm(bins);
    float* re = spectrum.data();
    float* im = engineLayout ? spectrum.data() + bins : separateIm.data();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fft.forward(time.data(), re, im);
        fft.inverse(re, im, time.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    reportAgainstPlain(state, n, elapsed.count());
    state.SetItemsProcessed(state.iterations() * n);
}

void registerFftBenchmarks() {
    for (int n = 128; n <= 16384; n *= 2) {
        benchmark::RegisterBenchmark("BM_PlainFFTWForwardInverse", BM_PlainFFTWForwardInverse)->Arg(n);
        benchmark::RegisterBenchmark("BM_RealFFTForwardInverse", BM_RealFFTForwardInverse)->Args({n, 0});
        benchmark::RegisterBenchmark("BM_RealFFTForwardInverse", BM_RealFFTForwardInverse)->Args({n, 1});
    }
}

} // namespace

int main(int argc, char** argv) {
    registerFftBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "reverb/cSRC.h"

#include "reverb/ResamplerPrototype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <span>
#include <stdexcept>

namespace halvo::tarrow::audioprocessor {

namespace {

// Eight independent partial sums, a lane each: one serial sum would chain every add of the phase,
// and the compiler may not reorder float adds by itself. count is a whole number of lanes; whole-lane
// loads keep the phases cheap also where the compiler does not vectorise. The sums are kept as two
// halves of four, which fit SSE registers: one sum of eight lanes lived in memory without AVX, a
// store and a load on every step (same additions in the same order, so the same result).
float dotProduct(const float* samples, const float* kernel, int count) {
    static_assert(cSRC::upTapsPerPhase % 8 == 0);
    using Lanes = float __attribute__((vector_size(8 * sizeof(float))));
    using Half = float __attribute__((vector_size(4 * sizeof(float))));
    Half low = {};
    Half high = {};
    for (int j = 0; j < count; j += 8) {
        Lanes x;
        Lanes h;
        std::memcpy(&x, samples + j, sizeof x);
        std::memcpy(&h, kernel + j, sizeof h);
        const Lanes products = x * h;
        low += __builtin_shufflevector(products, products, 0, 1, 2, 3);
        high += __builtin_shufflevector(products, products, 4, 5, 6, 7);
    }
    const Half sum = low + high;
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

} // namespace

namespace {

constexpr int laneCount = 8;
constexpr std::int64_t maxTableLength = std::numeric_limits<std::int32_t>::max() - 2;
// Phases designed between two looks at the cancel flag.
constexpr std::int64_t phasesPerCancelCheck = 4096;

bool isCancelled(const std::atomic<bool>* cancelled, std::int64_t phase) {
    return cancelled != nullptr && phase % phasesPerCancelCheck == 0 &&
           cancelled->load(std::memory_order_relaxed);
}

float prototypeAt(std::span<const float> prototype, long index) {
    if (index < 0 || index >= resamplerPrototypeLength)
        return 0.0f;
    return prototype[static_cast<std::size_t>(index)];
}

// The cubic Lagrange weights of the points before, at and the two after a fraction t.
struct CubicWeights {
    double before = 0.0, at = 0.0, next = 0.0, afterNext = 0.0;
    double fraction = -1.0; // the t they were made for; none at first
};

CubicWeights cubicWeights(double t) {
    return {-t * (t - 1.0) * (t - 2.0) / 6.0, (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0,
            -(t + 1.0) * t * (t - 2.0) / 2.0, (t + 1.0) * t * (t - 1.0) / 6.0, t};
}

// The prototype is passed in: fetching it checks, synchronised, that it has been made, which cost
// more than the interpolation when done for each of the four points of every tap.
double interpolate(std::span<const float> prototype, long i, const CubicWeights& w) {
    const double hm1 = prototypeAt(prototype, i - 1), h0 = prototypeAt(prototype, i),
                 h1 = prototypeAt(prototype, i + 1), h2 = prototypeAt(prototype, i + 2);
    return hm1 * w.before + h0 * w.at + h1 * w.next + h2 * w.afterNext;
}

double interpolate(std::span<const float> prototype, double x) {
    const auto i = static_cast<long>(x);
    return interpolate(prototype, i, cubicWeights(x - static_cast<double>(i)));
}

std::invalid_argument rateOutOfRange() {
    return std::invalid_argument("Sample rate out of range for the impulse resampler");
}

} // namespace

double cSRC::interpolateKernel(double x) {
    return interpolate(resamplerPrototype(), x);
}

std::shared_ptr<const cSRC::PhaseTable> cSRC::designUpFilter(int outRate,
                                                             const std::atomic<bool>* cancelled) {
    if (outRate <= inputRate)
        throw rateOutOfRange();
    // One period has outRate / gcd outputs, each a phase of 64 taps.
    const std::int64_t phases = outRate / std::gcd(outRate, inputRate);
    if (phases * upTapsPerPhase > maxTableLength)
        throw rateOutOfRange();
    // Before the table: at odd rates it holds hundreds of megabytes, zeroed on allocation.
    if (isCancelled(cancelled, 0))
        return nullptr;

    auto table = std::make_shared<PhaseTable>();
    table->outRate = outRate;
    table->tapsPerPhase = upTapsPerPhase;
    table->length = static_cast<int>(phases * upTapsPerPhase);
    table->taps.assign(static_cast<std::size_t>(table->length) + 2, 0.0f);

    const std::span<const float> prototype = resamplerPrototype();
    const float scale = 1024.0f / static_cast<float>(outRate);
    std::int64_t a = 0;
    std::size_t write = 0;
    std::int64_t phase = 0;
    do {
        a += outRate;
        while (a >= inputRate) {
            if (isCancelled(cancelled, phase++))
                return nullptr;
            a -= inputRate;
            const double pos = static_cast<double>(scale) * static_cast<double>(a);
            const auto i0 = static_cast<long>(pos);
            const double f = pos - static_cast<double>(i0);
            // The taps of a phase lie a whole number of points apart, so their fractions differ only
            // where the point's magnitude rounds f anew: the weights are made again only then.
            CubicWeights weights;
            for (int j = 0; j < upTapsPerPhase; ++j) {
                const double x = static_cast<double>(i0 + 1024L * j) + f;
                const auto i = static_cast<long>(x);
                const double t = x - static_cast<double>(i);
                if (t != weights.fraction)
                    weights = cubicWeights(t);
                table->taps[write++] = static_cast<float>(interpolate(prototype, i, weights));
            }
        }
    } while (a != 0);
    return table;
}

std::shared_ptr<const cSRC::PhaseTable> cSRC::designDownFilter(int outRate,
                                                               const std::atomic<bool>* cancelled) {
    if (outRate < lowestDownRate || outRate >= inputRate)
        throw rateOutOfRange();
    const std::int64_t phases = outRate / std::gcd(outRate, inputRate);
    const double ratio = outRate / static_cast<double>(inputRate);
    const double length = downKernelLength(outRate);
    // Kaiser's estimate of the transition for this length and attenuation, in units of the
    // output's Nyquist frequency; the cut-off sits half of it below Nyquist, so the stop band
    // begins there and nothing folds back into the pass band.
    const double width = 2.0 * (downAttenuationDb - 7.95) / (14.36 * length);
    const double cutoff = 1.0 - width / 2.0;
    const double beta = 0.1102 * (downAttenuationDb - 8.7);
    const double windowNorm = besselI0(beta);
    const double centre = length / 2.0;

    // Tap j of the phase whose accumulator stands at a lies j + 1 - a / outRate input samples
    // before the output, which is that times ratio in output samples along the kernel.
    const auto tapCount = [&](std::int64_t a) {
        const double first = (1.0 - static_cast<double>(a) / outRate) * ratio;
        const double span = length - first;
        return span <= 0.0 ? std::int64_t{0} : static_cast<std::int64_t>(std::ceil(span / ratio));
    };

    // First pass: the longest phase, rounded up to whole lanes of the dot product.
    std::int64_t longest = 0;
    std::int64_t a = 0;
    std::int64_t counted = 0;
    do {
        if (isCancelled(cancelled, counted++))
            return nullptr;
        while (a < inputRate)
            a += outRate;
        a -= inputRate;
        longest = std::max(longest, tapCount(a));
    } while (a != 0);
    longest = (longest + laneCount - 1) / laneCount * laneCount;
    if (longest > maxTapsPerPhase || phases * longest > maxDownTableFloats)
        throw rateOutOfRange();

    auto table = std::make_shared<PhaseTable>();
    table->outRate = outRate;
    table->tapsPerPhase = static_cast<std::uint32_t>(longest);
    table->length = static_cast<int>(phases * longest);
    table->kernelLength = length;
    table->taps.assign(static_cast<std::size_t>(table->length) + 2, 0.0f);

    // Second pass: the taps, each phase scaled to sum to 1 (unity gain at DC), padded with zeros
    // to the longest phase and stored oldest sample first, as the history lies.
    std::vector<double> phase;
    std::size_t write = 0;
    std::int64_t designed = 0;
    a = 0;
    do {
        if (isCancelled(cancelled, designed++))
            return nullptr;
        while (a < inputRate)
            a += outRate;
        a -= inputRate;
        phase.clear();
        const std::int64_t taps = tapCount(a);
        for (std::int64_t j = 0; j < taps; ++j) {
            const double x =
                (static_cast<double>(j) + 1.0 - static_cast<double>(a) / outRate) * ratio - centre;
            const double r = x / centre;
            const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / windowNorm;
            const double arg = std::numbers::pi * cutoff * x;
            phase.push_back((arg == 0.0 ? 1.0 : std::sin(arg) / arg) * window);
        }
        const double sum = std::accumulate(phase.begin(), phase.end(), 0.0);
        for (std::size_t j = 0; j < phase.size(); ++j)
            table->taps[write + static_cast<std::size_t>(longest) - 1 - j] =
                static_cast<float>(phase[j] / sum);
        write += static_cast<std::size_t>(longest);
    } while (a != 0);
    return table;
}

int cSRC::leadingOutputs(const PhaseTable& table) {
    // Output k stands for the input at (k + 1) / ratio - 32 input samples converting up, and at
    // k + 1 - kernelLength / 2 outputs converting down.
    const double ratio = table.outRate / static_cast<double>(inputRate);
    const double delay = table.outRate > inputRate ? upDelay * ratio - 1.0 : table.kernelLength / 2.0 - 1.0;
    return std::max(0, static_cast<int>(std::lround(delay)));
}

double cSRC::downKernelLength(int outRate) {
    const double ratio = outRate / static_cast<double>(inputRate);
    const std::int64_t phases = outRate / std::gcd(outRate, inputRate);
    // Room for a partly used tap and the padding to whole lanes, within the history and the bound.
    const double byHistory = static_cast<double>(maxTapsPerPhase - laneCount) * ratio;
    const double byTable = static_cast<double>(maxDownTableFloats / phases - 2 * laneCount) * ratio;
    return 2.0 * std::floor(std::min({longestDownKernel, byHistory, byTable}) / 2.0);
}

cSRC::cSRC(int outputRate, std::shared_ptr<const PhaseTable> phaseTable)
    : tapsPerPhase(phaseTable ? phaseTable->tapsPerPhase : 0), kernelEnd(phaseTable ? phaseTable->length : 0),
      tableLength(phaseTable ? phaseTable->length : 0), table(std::move(phaseTable)), outRate(outputRate) {}

cSRC::~cSRC() = default;

void cSRC::push(float sample) {
    // Each sample is stored twice, so the 1024 samples from the write position on are contiguous.
    history[writePosition] = sample;
    history[writePosition + maxTapsPerPhase] = sample;
    writePosition = (writePosition + 1) & (maxTapsPerPhase - 1);
}

int cSRC::processUp(const float* input, float* output, int inputCount, int outputCount) {
    inputConsumed = 0;
    outputProduced = 0;
    if (tableLength <= 0)
        return 1;
    const float* taps = table->taps.data();
    while (static_cast<int>(inputConsumed) < inputCount) {
        if (accumulator < inRate) {
            push(input[inputConsumed++]);
            accumulator += outRate;
        }
        while (accumulator >= inRate) {
            if (static_cast<int>(outputProduced) >= outputCount)
                return 0;
            if (kernelPosition >= kernelEnd)
                kernelPosition = 0;
            accumulator -= inRate;
            // The 64 newest samples, oldest first, against the phase's taps.
            const float* newest = history + writePosition + (maxTapsPerPhase - upTapsPerPhase);
            const float* kernel = taps + kernelPosition;
            kernelPosition += upTapsPerPhase;
            output[outputProduced++] = dotProduct(newest, kernel, upTapsPerPhase);
        }
    }
    return 1;
}

int cSRC::processDown(const float* input, float* output, int inputCount, int outputCount) {
    inputConsumed = 0;
    outputProduced = 0;
    if (tableLength <= 0)
        return 1;
    const float* taps = table->taps.data();
    const int count = static_cast<int>(tapsPerPhase);
    while (static_cast<int>(outputProduced) < outputCount) {
        while (accumulator < inRate && static_cast<int>(inputConsumed) < inputCount) {
            push(input[inputConsumed++]);
            accumulator += outRate;
        }
        if (accumulator < inRate)
            return 1;
        if (kernelPosition >= kernelEnd)
            kernelPosition = 0;
        // The count newest samples, oldest first, against the phase's taps.
        const float* oldest = history + writePosition + (maxTapsPerPhase - count);
        const float* kernel = taps + kernelPosition;
        kernelPosition += count;
        accumulator -= inRate;
        output[outputProduced++] = dotProduct(oldest, kernel, count);
    }
    return 0;
}

} // namespace halvo::tarrow::audioprocessor

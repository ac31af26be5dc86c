#include "reverb/cSRC.h"

#include "reverb/ResamplerPrototype.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace halvo::tarrow::audioprocessor {

namespace {

// Eight independent partial sums: one serial sum would chain every add of the phase, and the
// compiler may not reorder float adds by itself.
float dotProduct(const float* samples, const float* kernel) {
    static_assert(cSRC::upTapsPerPhase % 8 == 0);
    float lanes[8] = {};
    for (int j = 0; j < cSRC::upTapsPerPhase; j += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] += samples[j + k] * kernel[j + k];
    return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

} // namespace

namespace {

// 0.95 x 1024: the down-conversion prototype's step per input sample, in output-rate units.
constexpr double downStepPerOutputHz = 972.8;
constexpr std::int64_t maxTableLength = std::numeric_limits<std::int32_t>::max() - 2;
// Phases designed between two looks at the cancel flag.
constexpr std::int64_t phasesPerCancelCheck = 4096;

bool isCancelled(const std::atomic<bool>* cancelled, std::int64_t phase) {
    return cancelled != nullptr && phase % phasesPerCancelCheck == 0 &&
           cancelled->load(std::memory_order_relaxed);
}

float prototypeAt(long index) {
    if (index < 0 || index >= resamplerPrototypeLength)
        return 0.0f;
    return resamplerPrototype()[static_cast<std::size_t>(index)];
}

std::invalid_argument rateOutOfRange() {
    return std::invalid_argument("Sample rate out of range for the impulse resampler");
}

} // namespace

double cSRC::interpolateKernel(double x) {
    const auto i = static_cast<long>(x);
    const double t = x - static_cast<double>(i);
    const double hm1 = prototypeAt(i - 1), h0 = prototypeAt(i), h1 = prototypeAt(i + 1),
                 h2 = prototypeAt(i + 2);
    return hm1 * (-t * (t - 1.0) * (t - 2.0) / 6.0) + h0 * ((t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0) +
           h1 * (-(t + 1.0) * t * (t - 2.0) / 2.0) + h2 * ((t + 1.0) * t * (t - 1.0) / 6.0);
}

std::shared_ptr<const cSRC::PhaseTable> cSRC::designUpFilter(int outRate, const std::atomic<bool>* cancelled) {
    if (outRate <= inputRate)
        throw rateOutOfRange();
    // One period has outRate / gcd outputs, each a phase of 64 taps.
    const std::int64_t phases = outRate / std::gcd(outRate, inputRate);
    if (phases * upTapsPerPhase > maxTableLength)
        throw rateOutOfRange();

    auto table = std::make_shared<PhaseTable>();
    table->outRate = outRate;
    table->tapsPerPhase = upTapsPerPhase;
    table->length = static_cast<int>(phases * upTapsPerPhase);
    table->taps.assign(static_cast<std::size_t>(table->length) + 2, 0.0f);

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
            for (int j = 0; j < upTapsPerPhase; ++j)
                table->taps[write++] =
                    static_cast<float>(interpolateKernel(static_cast<double>(i0 + 1024L * j) + f));
        }
    } while (a != 0);
    return table;
}

std::shared_ptr<const cSRC::PhaseTable> cSRC::designDownFilter(int outRate,
                                                               const std::atomic<bool>* cancelled) {
    if (outRate <= 0 || outRate >= inputRate)
        throw rateOutOfRange();
    const double c = downStepPerOutputHz * outRate / static_cast<double>(inputRate);
    const double k = c / outRate;

    // First pass: the number of phases and the longest phase.
    std::int64_t phases = 0;
    std::int64_t longest = 0;
    std::int64_t a = 0;
    do {
        if (isCancelled(cancelled, phases))
            return nullptr;
        while (a < inputRate)
            a += outRate;
        a -= inputRate;
        std::int64_t taps = 0;
        for (double pos = c - static_cast<double>(a) * k; pos < resamplerPrototypeLength; pos += c)
            ++taps;
        longest = std::max(longest, taps);
        ++phases;
    } while (a != 0);
    if (longest > maxTapsPerPhase || phases * longest > maxTableLength)
        throw rateOutOfRange();

    auto table = std::make_shared<PhaseTable>();
    table->outRate = outRate;
    table->tapsPerPhase = static_cast<std::uint32_t>(longest);
    table->length = static_cast<int>(phases * longest);
    table->taps.assign(static_cast<std::size_t>(table->length) + 2, 0.0f);

    // Second pass: the taps, each phase scaled to sum to 1 (unity gain at DC) and padded with
    // zeros to the longest phase.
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
        for (double pos = c - static_cast<double>(a) * k; pos < resamplerPrototypeLength; pos += c)
            phase.push_back(interpolateKernel(pos));
        const double sum = std::accumulate(phase.begin(), phase.end(), 0.0);
        for (std::size_t j = 0; j < phase.size(); ++j)
            table->taps[write + j] = static_cast<float>(phase[j] / sum);
        write += static_cast<std::size_t>(longest);
    } while (a != 0);
    return table;
}

cSRC::cSRC(int outputRate, std::shared_ptr<const PhaseTable> phaseTable)
    : scale(1024.0f / static_cast<float>(outputRate)),
      step(downStepPerOutputHz * outputRate / static_cast<double>(inputRate)),
      ratio(outputRate / static_cast<double>(inputRate)), k(step / outputRate),
      tapsPerPhase(phaseTable ? phaseTable->tapsPerPhase : 0), kernelEnd(phaseTable ? phaseTable->length : 0),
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
            output[outputProduced++] = dotProduct(newest, kernel);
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
        // The newest sample against tap 0.
        const float* newest = history + writePosition + (maxTapsPerPhase - 1);
        const float* kernel = taps + kernelPosition;
        float sum = 0.0f;
        for (int j = 0; j < count; ++j)
            sum += newest[-j] * kernel[j];
        kernelPosition += count;
        accumulator -= inRate;
        output[outputProduced++] = sum;
    }
    return 0;
}

} // namespace halvo::tarrow::audioprocessor

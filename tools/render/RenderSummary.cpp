/*
 * Collects figures from the compensated output of a render and prints them as a summary. add()
 * takes each delivered block: it tracks the peak over all channels and, for tail frames only,
 * keeps each frame's energy summed over the channels. estimateReverbTime() integrates such an
 * energy sequence backwards into a decay curve in dB and fits a straight line to it, trying a 30
 * dB range before a 20 dB one. setPosition() and setResponse() store figures measured elsewhere,
 * and print() writes one line for each figure.
 */
#include "tools/render/RenderSummary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

namespace halvo::tools {

namespace {

// The largest non-linearity accepted, in permille: 1000 (1 - r^2) above 10, that is r^2 below
// 0.99, rejects the fit.
constexpr double kMaxNonLinearityPermille = 10.0;

// Least-squares slope in dB per second of the decay curve between two levels; empty when the curve
// never gets below the lower one or too few points lie in between.
std::optional<double> fitSlope(const std::vector<double>& decayDb, double sampleRate, double upperDb,
                               double lowerDb) {
    // Both indices start past the end, meaning not found: first becomes the first point at or
    // below upperDb, and last the first point below lowerDb, which ends the scan.
    std::size_t first = decayDb.size();
    std::size_t last = decayDb.size();
    for (std::size_t i = 0; i < decayDb.size(); ++i) {
        if (first == decayDb.size() && decayDb[i] <= upperDb)
            first = i;
        if (decayDb[i] < lowerDb) {
            last = i;
            break;
        }
    }
    // The fit covers [first, last), so it needs at least two points. Since lowerDb lies below
    // upperDb, a curve that jumps past both at once sets first and last to the same index and is
    // refused here.
    if (first >= decayDb.size() || last >= decayDb.size() || last < first + 2)
        return std::nullopt;
    double sumT = 0.0, sumY = 0.0, sumTT = 0.0, sumTY = 0.0;
    const auto count = static_cast<double>(last - first);
    for (std::size_t i = first; i < last; ++i) {
        // Time is the index over the sample rate, so the slope comes out in dB per second: a curve
        // falling 30 dB over 1 s gives -30.
        const double t = static_cast<double>(i) / sampleRate;
        sumT += t;
        sumY += decayDb[i];
        sumTT += t * t;
        sumTY += t * decayDb[i];
    }
    // n Σt² - (Σt)² is n² times the variance of the times; the negated test also refuses NaN.
    const double denominator = count * sumTT - sumT * sumT;
    if (!(denominator > 0.0))
        return std::nullopt;
    const double slope = (count * sumTY - sumT * sumY) / denominator;
    // A decay that is not exponential (a steady signal cut off, a second slope) bends the curve;
    // the fit is refused beyond the usual limit of the non-linearity 1000 (1 - r^2).
    double sumYY = 0.0;
    for (std::size_t i = first; i < last; ++i)
        sumYY += decayDb[i] * decayDb[i];
    // A flat curve has no variance, and r^2 is then undefined.
    const double varianceY = count * sumYY - sumY * sumY;
    if (!(varianceY > 0.0))
        return std::nullopt;
    const double correlationSquared =
        (count * sumTY - sumT * sumY) * (count * sumTY - sumT * sumY) / (denominator * varianceY);
    if (1000.0 * (1.0 - correlationSquared) > kMaxNonLinearityPermille)
        return std::nullopt;
    return slope;
}

} // namespace

RenderSummary::RenderSummary(double sampleRate, int channels, int latency)
    : rate(sampleRate), channelCount(channels), latencySamples(latency) {}

// planar must hold channelCount channels of frames samples each.
void RenderSummary::add(const float* const* planar, std::size_t frames, bool tail) {
    for (int channel = 0; channel < channelCount; ++channel) {
        const float* samples = planar[channel];
        for (std::size_t i = 0; i < frames; ++i)
            peakMagnitude = std::max(peakMagnitude, std::fabs(samples[i]));
    }
    if (tail) {
        for (std::size_t i = 0; i < frames; ++i) {
            double energy = 0.0;
            for (int channel = 0; channel < channelCount; ++channel)
                energy += static_cast<double>(planar[channel][i]) * planar[channel][i];
            tailEnergy.push_back(energy);
        }
    }
    frameCount += frames;
}

std::optional<double> RenderSummary::peakDbfs() const {
    // The negated test also takes a NaN peak as silent. A peak of 1.0 gives 0 dBFS, and 0.5 gives
    // about -6.0.
    if (!(peakMagnitude > 0.0f))
        return std::nullopt;
    return 20.0 * std::log10(static_cast<double>(peakMagnitude));
}

std::optional<RenderSummary::ReverbTime> RenderSummary::estimateReverbTime(const std::vector<double>& energy,
                                                                           double sampleRate) {
    if (energy.empty() || !(sampleRate > 0.0))
        return std::nullopt;
    // Backward integration: what is left of the energy from each moment on.
    std::vector<double> decayDb(energy.size());
    // Walking from the end, each entry becomes the energy from that frame on, so decayDb[0] holds
    // the total and the curve never rises.
    double remaining = 0.0;
    for (std::size_t i = energy.size(); i-- > 0;) {
        remaining += energy[i];
        decayDb[i] = remaining;
    }
    const double total = remaining;
    // A tail that is all zero or overflows to infinity has no decay to measure.
    if (!(total > 0.0) || !std::isfinite(total))
        return std::nullopt;
    for (double& level : decayDb)
        level = level > 0.0 ? 10.0 * std::log10(level / total) : -1000.0;

    // A tail cut off too early bends the integrated curve down at its end; a fit is only trusted
    // when the natural decay would have fallen kTruncationMarginDb further by the end of the tail.
    const double tailSeconds = static_cast<double>(energy.size()) / sampleRate;
    // The wider 30 dB range is tried first, and 20 dB only when it fails; a slope that does not
    // fall is skipped.
    for (const int range : {30, 20}) {
        const auto slope = fitSlope(decayDb, sampleRate, kFitStartDb, kFitStartDb - range);
        if (!slope || !(*slope < 0.0))
            continue;
        // The time to fall 60 dB at the fitted slope: -30 dB/s gives 2 s.
        const double seconds = -60.0 / *slope;
        // The tail must last as long as the fitted decay takes to fall range - kFitStartDb +
        // kTruncationMarginDb dB. At 2 s per 60 dB, a 40 dB fall needs a tail of about 1.33 s.
        if (tailSeconds >= seconds * (range - kFitStartDb + kTruncationMarginDb) / 60.0)
            return ReverbTime{seconds, range};
    }
    return std::nullopt;
}

void RenderSummary::setPosition(int index, std::string title) {
    positionIndex = index;
    positionTitle = std::move(title);
}

void RenderSummary::setResponse(std::optional<ReverbTime> responseReverbTime,
                                std::optional<double> wetLevelDb) {
    responseTime = responseReverbTime;
    wetLevel = wetLevelDb;
}

void RenderSummary::print(std::ostream& out) const {
    // snprintf cuts a line longer than the buffer instead of writing past it.
    char line[160];
    std::snprintf(line, sizeof line, "length:      %.3f s (%llu samples, %d channels, %g Hz)\n", seconds(),
                  static_cast<unsigned long long>(frameCount), channelCount, rate);
    out << line;
    std::snprintf(line, sizeof line, "sample rate: %g Hz\n", rate);
    out << line;
    // This line appears only after setPosition(), and the title in brackets only when it is not
    // empty.
    if (positionIndex) {
        out << "position:    " << *positionIndex;
        if (!positionTitle.empty())
            out << " (" << positionTitle << ")";
        out << '\n';
    }
    if (const auto level = peakDbfs())
        std::snprintf(line, sizeof line, "peak:        %.1f dBFS\n", *level);
    else
        std::snprintf(line, sizeof line, "peak:        silent\n");
    out << line;
    std::snprintf(line, sizeof line, "latency:     %d samples (compensated)\n", latencySamples);
    out << line;
    // When bypassed, the stored response figures are not printed.
    if (bypassed) {
        out << "wet level:   not measurable (the plug-in is bypassed)\n"
               "reverb time: not measurable (the plug-in is bypassed)\n";
    } else {
        printResponse(out);
    }
    // The tail's own estimate only when the tail allows one.
    if (const auto estimate = reverbTime()) {
        std::snprintf(line, sizeof line, "tail:        %.2f s (T%d estimate of the rendered tail)\n",
                      estimate->seconds, estimate->fitRangeDb);
        out << line;
    }
}

void RenderSummary::printResponse(std::ostream& out) const {
    char line[160];
    // An empty wet level or reverb time prints as not measurable, with a fixed reason instead of a
    // number.
    if (wetLevel)
        std::snprintf(line, sizeof line,
                      "wet level:   %.1f dB against the input (white noise through the response at Dry/Wet "
                      "100 %%)\n",
                      *wetLevel);
    else
        std::snprintf(line, sizeof line, "wet level:   not measurable (the impulse response is silent)\n");
    out << line;
    if (responseTime)
        std::snprintf(line, sizeof line, "reverb time: %.2f s (T%d of the plug-in's impulse response)\n",
                      responseTime->seconds, responseTime->fitRangeDb);
    else
        std::snprintf(line, sizeof line,
                      "reverb time: not measurable (no long, straight exponential decay in the impulse "
                      "response)\n");
    out << line;
}

} // namespace halvo::tools

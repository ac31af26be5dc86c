#pragma once
// What a render tells its user at the end: length, sample rate, the listening position, peak
// level, the latency that was compensated, the wet level and reverb time of the plug-in's own
// impulse response (measured apart, see ResponseMeasurement), and an estimate of the reverb time of
// the tail after the input ended when the tail allows one. Reverb times come from Schroeder's
// backward integration of the energy, a least-squares line over -5 to -35 dB, or -5 to -25 dB when
// the decay does not fall that far, extrapolated to 60 dB. A fit is trusted only when the decay
// runs on 10 dB below its lower end (a cut-off tail bends the curve) and the curve is straight (the
// non-linearity 1000 (1 - r^2) at most 10, the usual limit).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace halvo::tools {

class RenderSummary {
  public:
    struct ReverbTime {
        double seconds;
        int fitRangeDb; // 30 for T30, 20 for T20
    };

    // The decay must start this far below the tail's start before the fit begins.
    static constexpr double kFitStartDb = -5.0;
    // How far beyond the fit's lower end the decay must run before the tail ends.
    static constexpr double kTruncationMarginDb = 10.0;

    RenderSummary(double sampleRate, int channels, int latency);

    // Output frames in order; tail marks frames after the end of the input (kept for the estimate).
    void add(const float* const* planar, std::size_t frames, bool tail);

    std::uint64_t frames() const { return frameCount; }
    std::uint64_t tailFrames() const { return tailEnergy.size(); }
    double seconds() const { return static_cast<double>(frameCount) / rate; }
    float peak() const { return peakMagnitude; }
    // Peak in dB relative to full scale; empty for a silent render.
    std::optional<double> peakDbfs() const;
    std::optional<ReverbTime> reverbTime() const { return estimateReverbTime(tailEnergy, rate); }

    // The estimate over a sequence of energies (sum of squares over the channels, one per frame).
    // Empty when the decay does not reach -25 dB with the margin, or the energy is zero.
    static std::optional<ReverbTime> estimateReverbTime(const std::vector<double>& energy, double sampleRate);

    // The listening position used, by number and title (the title may be empty).
    void setPosition(int index, std::string title);
    // The plug-in's own impulse response: its reverb time and the level of white noise through it
    // against the input, in dB; either may be empty (not measurable).
    void setResponse(std::optional<ReverbTime> responseReverbTime, std::optional<double> wetLevelDb);
    // The plug-in was bypassed: it has no response of its own to report.
    void setBypassed() { bypassed = true; }

    // A few lines for the terminal.
    void print(std::ostream& out) const;

  private:
    void printResponse(std::ostream& out) const;

    double rate;
    int channelCount;
    int latencySamples;
    std::uint64_t frameCount = 0;
    float peakMagnitude = 0.0f;
    std::vector<double> tailEnergy;
    std::optional<int> positionIndex;
    bool bypassed = false;
    std::string positionTitle;
    std::optional<ReverbTime> responseTime;
    std::optional<double> wetLevel;
};

} // namespace halvo::tools

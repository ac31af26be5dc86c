#pragma once
// The magnitude curve the editor draws for one equaliser band: a second-order design per band
// type, evaluated in decibels at logarithmically spaced points. Display only: the audio path has
// its own filters, but the curve is designed at the rate the audio runs at, so that both agree.
//
// Type codes as the band "type" parameter stores them: 0 peak, 1 low shelf, 2 high shelf,
// 3 low-pass (high cut), 4 high-pass (low cut), 5 band-pass, 6 notch; any other is flat.
// Degenerate arguments (q 0, gain 0, a low-pass at 0 Hz) follow the arithmetic: the points become
// infinite or NaN, never an error. Pure functions; nothing is allocated per point.

#include <cstddef>
#include <vector>

namespace halvo::tarrow {

class EqualizerCurve {
  public:
    static constexpr int kTypePeak = 0;
    static constexpr int kTypeLowShelf = 1;
    static constexpr int kTypeHighShelf = 2;
    static constexpr int kTypeHighCut = 3;
    static constexpr int kTypeLowCut = 4;
    static constexpr int kTypeBandPass = 5;
    static constexpr int kTypeNotch = 6;

    // The rate the curve is drawn at before the host has told the plug-in one.
    static constexpr double kDefaultSampleRate = 44100.0;
    // Far wider than any graph; a larger request is refused rather than allocated.
    static constexpr int kMaxPoints = 65536;

    // H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2), a0 not normalised.
    struct Coefficients {
        double a0 = 1.0, a1 = 0.0, a2 = 0.0;
        double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    };

    // gain is a linear amplitude factor; frequency and sampleRate in Hz.
    static Coefficients designEqBiquad(int type, double frequency, double sampleRate, double gain, double q);
    // A peaking design whose gain at the Nyquist frequency matches its analogue prototype's:
    // reference gain g0, band-edge gain gb at relative frequency fb, gain g at relative frequency f.
    static Coefficients designMatchedPeak(double g0, double fb, double gb, double f, double g);

    // |H|^2 in dB at `frequency`, the way the curve evaluates every point.
    static double magnitudeDb(const Coefficients& filter, double frequency, double sampleRate);

    // Resizes `curve` to `count` (0 to kMaxPoints, checked by the caller) and fills it with the
    // response at low * (high / low)^(i / count).
    static void evaluate(const Coefficients& filter, double sampleRate, double low, double high, int count,
                         std::vector<float>& curve);
};

} // namespace halvo::tarrow

#pragma once
// Spectral references for the audio tests, in double precision: the power |X(f)|^2 of a signal's
// transform at chosen frequencies, and the mean power over a band of its FFT. Powers are of the
// unnormalised sum X(f) = sum x[n] e^(-2 pi i f n / rate), so a filter's impulse response gives its
// power gain at f whatever the sample rate.

#include <span>
#include <vector>

namespace halvo::test {

// |X(f)|^2 at each frequency (Hz), by direct summation in one pass over the signal.
std::vector<double> powerAt(std::span<const float> signal, double sampleRate,
                            std::span<const double> frequencies);

class PowerSpectrum {
  public:
    // The signal zero-padded to the next power of two, transformed once.
    PowerSpectrum(std::span<const float> signal, double sampleRate);

    // The mean of |X|^2 over the bins from low (inclusive) to high (exclusive) Hz; 0 without a bin.
    double meanIn(double low, double high) const;

  private:
    std::vector<double> power; // bins 0 to size / 2
    double binWidth;
};

// The mean of |X|^2 over [low, high) Hz of `length` frames centred on frame `centre`, under a Hann
// window: its tapered edges add nothing above the signal's own band, so a step near the centre
// shows against a smooth signal whatever the signal's phase at the window's ends.
double hannBandPower(std::span<const float> signal, std::size_t centre, std::size_t length, double sampleRate,
                     double low, double high);

// The mean power of each octave band centred on 1 kHz x 2^k for k = lowest to highest (band edges
// at the centre / sqrt 2 and x sqrt 2), in dB.
std::vector<double> octaveBandLevelsDb(std::span<const float> signal, double sampleRate, int lowest,
                                       int highest);

} // namespace halvo::test

#pragma once
// The biquad of the chains' shelves and equaliser bands. Direct form II with the input gain in
// front, computed in double for every form. Allocation-free; set up and processed on the audio
// thread once its chain runs.

#include "common/dsp/IBiquad.h"

namespace halvo::common::dsp {

class Biquad final : public IBiquad {
  public:
    Biquad();

    // Clears the state and lands the ramp, and switching on or off, on the target at the next sample.
    void reset() override;
    // Designs the target (type 0 keeps it; a gain within 0.001 of 1 is designed as 0.999) and
    // ramps to it over rampSamples (at least one).
    void setup(int type, bool enabled, int rampSamples, double gain, double frequency, double sampleRate,
               double q) override;
    void processDouble(const double* in, double* out, int n) override;
    void processFloat(const float* in, float* out, int n) override;
    void processDoubleInPlace(double* x, int n) override;
    double getMagnitudeDb(double x, double y) const override;
    double getMagnitudeDbAt(double theta) const override;
    BiquadCoefficients getCoefficients() const override { return target; }
    // An unusable set (not finite, or unstable) is taken as the identity set.
    void setCoefficients(const BiquadCoefficients& coefficients, bool enabled, int rampSamples) override;
    bool isActive() const override { return active || enabled; }
    void processFloatInPlace(float* x, int n) override;

    int getType() const { return type; }

  private:
    void startRamp(int rampSamples);
    template <typename In, typename Out> void processBlock(const In* in, Out* out, int n);
    double tick(double x);

    BiquadCoefficients coefficients;
    BiquadCoefficients target;
    BiquadCoefficients current;
    int stepsLeft = 0;
    double increments[5] = {};
    double w1 = 0.0;
    double w2 = 0.0;
    bool enabled = true;
    bool active = true;
    int type = 3;
};

} // namespace halvo::common::dsp

#pragma once
// A second-order IIR filter as the chains use it: designed from a type, gain, frequency and Q,
// ramped towards new coefficients over a number of samples, cross-faded over one block when it
// is switched on or off. The operations are in their fixed slot order; filters are held by value,
// never deleted through this interface.

#include "common/dsp/BiquadCoefficients.h"

namespace halvo::common::dsp {

class IBiquad {
  public:
    virtual void reset() = 0;
    virtual void setup(int type, bool enabled, int rampSamples, double gain, double frequency,
                       double sampleRate, double q) = 0;
    virtual void processDouble(const double* in, double* out, int n) = 0;
    virtual void processFloat(const float* in, float* out, int n) = 0;
    virtual void processDoubleInPlace(double* x, int n) = 0;
    // The target response's magnitude in dB at the angle x / y radians.
    virtual double getMagnitudeDb(double x, double y) const = 0;
    virtual double getMagnitudeDbAt(double theta) const = 0;
    virtual BiquadCoefficients getCoefficients() const = 0;
    virtual void setCoefficients(const BiquadCoefficients& coefficients, bool enabled, int rampSamples) = 0;
    virtual bool isActive() const = 0;
    virtual void processFloatInPlace(float* x, int n) = 0;

  protected:
    IBiquad() = default;
    IBiquad(const IBiquad&) = default;
    IBiquad& operator=(const IBiquad&) = default;
    ~IBiquad() = default;
};

} // namespace halvo::common::dsp

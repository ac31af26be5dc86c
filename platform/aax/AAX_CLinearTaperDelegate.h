#pragma once
// Stand-in for the SDK's linear taper: real = min + normalised * (max - min), rounded to
// 1/RealPrecision when RealPrecision is above 0.

#include "platform/aax/AAX_ITaperDelegate.h"

#include <algorithm>
#include <cmath>

template <typename T, int RealPrecision = 1000>
class AAX_CLinearTaperDelegate : public AAX_ITaperDelegate<T> {
  public:
    AAX_CLinearTaperDelegate(T minValue = 0, T maxValue = 1) : minimum(minValue), maximum(maxValue) {}

    AAX_CLinearTaperDelegate* Clone() const override { return new AAX_CLinearTaperDelegate(*this); }
    T GetMinimumValue() const override { return minimum; }
    T GetMaximumValue() const override { return maximum; }
    T ConstrainRealValue(T value) const override {
        const T low = std::min(minimum, maximum);
        const T high = std::max(minimum, maximum);
        return std::clamp(value, low, high);
    }
    T NormalizedToReal(double normalizedValue) const override {
        double real = static_cast<double>(minimum) +
                      std::clamp(normalizedValue, 0.0, 1.0) * (static_cast<double>(maximum) - minimum);
        if constexpr (RealPrecision > 0)
            real = std::round(real * RealPrecision) / RealPrecision;
        return ConstrainRealValue(static_cast<T>(real));
    }
    double RealToNormalized(T realValue) const override {
        const double range = static_cast<double>(maximum) - static_cast<double>(minimum);
        if (range == 0.0)
            return 0.0;
        return std::clamp((static_cast<double>(ConstrainRealValue(realValue)) - minimum) / range, 0.0, 1.0);
    }

  private:
    T minimum;
    T maximum;
};

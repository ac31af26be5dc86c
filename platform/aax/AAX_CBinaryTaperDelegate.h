#pragma once
// Stand-in for the SDK's two-state taper: normalised values from 0.5 on are true.

#include "platform/aax/AAX_ITaperDelegate.h"

template <typename T> class AAX_CBinaryTaperDelegate : public AAX_ITaperDelegate<T> {
  public:
    AAX_CBinaryTaperDelegate* Clone() const override { return new AAX_CBinaryTaperDelegate(*this); }
    T GetMinimumValue() const override { return false; }
    T GetMaximumValue() const override { return true; }
    T ConstrainRealValue(T value) const override { return value; }
    T NormalizedToReal(double normalizedValue) const override { return normalizedValue >= 0.5; }
    double RealToNormalized(T realValue) const override { return realValue ? 1.0 : 0.0; }
};

#pragma once
// Stand-in for the SDK's taper delegate: the mapping between a parameter's real values and the
// normalised 0..1 range the host automates.

template <typename T> class AAX_ITaperDelegate {
  public:
    virtual ~AAX_ITaperDelegate() = default;
    virtual AAX_ITaperDelegate* Clone() const = 0;
    virtual T GetMinimumValue() const = 0;
    virtual T GetMaximumValue() const = 0;
    virtual T ConstrainRealValue(T value) const = 0;
    virtual T NormalizedToReal(double normalizedValue) const = 0;
    virtual double RealToNormalized(T realValue) const = 0;
};

#pragma once
// The vector-math object: elementwise arithmetic, reductions, sample conversions, channel
// interleaving, silence tests and the split-complex multiply-add of the convolution engine.
// It holds no state, so every operation may run on any thread, the audio thread included, and
// none allocates. n is a sample count; n of 0 or less does nothing. Arrays of one call must not
// overlap, except that the in-place forms read and write the same array. Mixed-type forms convert
// each source value to the destination type first and compute in the destination type.
//
// The operations are virtual and declared in their fixed table order; do not reorder them.

#include <cstddef>
#include <cstdint>
#include <memory>

class QLib {
  public:
    // The process-wide instance. Only a weak reference is kept: while anybody holds the instance
    // it is shared, once the last holder lets go the next call makes a new one. Takes a short
    // lock; not for the audio thread.
    static std::shared_ptr<QLib> getInstance();
    // A private instance for the caller (the convolution buffers keep one each).
    static std::unique_ptr<QLib> create();

    QLib(const QLib&) = delete;
    QLib& operator=(const QLib&) = delete;

    virtual const char* getName() const;
    virtual ~QLib();

    virtual void square(float* x, int n) const;
    virtual void square(double* x, int n) const;
    virtual void squareRoot(float* x, int n) const;
    virtual void squareRoot(double* x, int n) const;
    virtual void multiplyInPlace(float* a, const float* b, int n) const noexcept;
    virtual void multiplyInPlace(double* a, const double* b, int n) const;
    virtual void multiply(float* dst, const float* a, const float* b, int n) const;
    virtual void multiply(double* dst, const double* a, const double* b, int n) const;
    virtual void scaleInPlace(float* x, int n, float gain) const;
    virtual void scaleInPlace(double* x, int n, double gain) const;
    virtual void scale(float* dst, const float* src, int n, float gain) const;
    virtual void scale(double* dst, const double* src, int n, double gain) const;
    virtual void addInPlace(float* a, const float* b, int n) const noexcept;
    virtual void addInPlace(double* a, const double* b, int n) const;
    virtual void addScalarInPlace(float* x, int n, float value) const;
    virtual void addScalarInPlace(double* x, int n, double value) const;
    // dst = a * b + c
    virtual void multiplyAdd(float* dst, const float* a, const float* b, const float* c, int n) const;
    virtual void multiplyAdd(double* dst, const double* a, const double* b, const double* c, int n) const;
    // dst += src * gain
    virtual void addScaledInPlace(float* dst, const float* src, int n, float gain) const;
    virtual void addScaledInPlace(double* dst, const double* src, int n, double gain) const;
    // dst += a * g0 + b * g1 + c * g2 + d * g3
    virtual void addScaled4InPlace(float* dst, const float* a, const float* b, const float* c, const float* d,
                                   int n, float g0, float g1, float g2, float g3) const;
    virtual void addScaled4InPlace(double* dst, const double* a, const double* b, const double* c,
                                   const double* d, int n, double g0, double g1, double g2, double g3) const;
    // dst = a * b - c
    virtual void multiplySubtract(float* dst, const float* a, const float* b, const float* c, int n) const;
    virtual void multiplySubtract(double* dst, const double* a, const double* b, const double* c,
                                  int n) const;
    virtual void maxInPlace(float* a, const float* b, int n) const;
    virtual void maxInPlace(double* a, const double* b, int n) const;
    // No elements: minus infinity.
    virtual float maxValue(const float* x, int n) const;
    virtual double maxValue(const double* x, int n) const;
    // No elements: 0.
    virtual float maxMagnitude(const float* x, int n) const;
    virtual double maxMagnitude(const double* x, int n) const;
    virtual void minInPlace(float* a, const float* b, int n) const;
    virtual void minInPlace(double* a, const double* b, int n) const;
    // No elements: plus infinity.
    virtual float minValue(const float* x, int n) const;
    virtual double minValue(const double* x, int n) const;
    // No elements: plus infinity.
    virtual float minMagnitude(const float* x, int n) const;
    virtual double minMagnitude(const double* x, int n) const;
    // No elements: 0.
    virtual float sum(const float* x, int n) const;
    virtual double sum(const double* x, int n) const;
    virtual void clipInPlace(float* x, int n, float low, float high) const;
    virtual void clipInPlace(double* x, int n, double low, double high) const;

    // Full scale maps to -1.0 exactly: x 2^-15.
    virtual void int16ToDouble(double* dst, const std::int16_t* src, int n) const;
    // Packed little-endian 24-bit samples, 3 bytes each, the third carrying the sign: x 2^-23.
    virtual void int24ToDouble(double* dst, const std::uint8_t* src, int n) const;
    virtual void floatToDouble(double* dst, const float* src, int n) const;
    // Rounds to the nearest float.
    virtual void doubleToFloat(float* dst, const double* src, int n) const;
    // Keeps the low 16 bits: no scaling, no saturation.
    virtual void int32ToInt16(std::int16_t* dst, const std::int32_t* src, int n) const;

    // channels[c][f] = interleaved[f * numChannels + c]. The same-type forms are the stereo
    // split-complex conversions: they move channels[0] and channels[1] only, with a frame stride of
    // numChannels samples (so they also pick a stereo pair out of a wider stream); a single channel
    // is copied as it is.
    virtual void deinterleave(double* const* channels, const double* interleaved, int numChannels,
                              int numFrames) const;
    virtual void deinterleave(float* const* channels, const double* interleaved, int numChannels,
                              int numFrames) const;
    virtual void deinterleave(double* const* channels, const float* interleaved, int numChannels,
                              int numFrames) const;
    virtual void deinterleave(float* const* channels, const float* interleaved, int numChannels,
                              int numFrames) const;
    // channels[c][f] += interleaved[f * numChannels + c], every channel.
    virtual void deinterleaveAdd(double* const* channels, const double* interleaved, int numChannels,
                                 int numFrames) const;
    virtual void deinterleaveAdd(float* const* channels, const double* interleaved, int numChannels,
                                 int numFrames) const;
    virtual void deinterleaveAdd(double* const* channels, const float* interleaved, int numChannels,
                                 int numFrames) const;
    virtual void deinterleaveAdd(float* const* channels, const float* interleaved, int numChannels,
                                 int numFrames) const;
    // channels[c][f] = interleaved[f * numChannels + c] * gain, every channel.
    virtual void deinterleaveScaled(double* const* channels, const double* interleaved, int numChannels,
                                    int numFrames, double gain) const;
    virtual void deinterleaveScaled(float* const* channels, const double* interleaved, int numChannels,
                                    int numFrames, float gain) const;
    virtual void deinterleaveScaled(double* const* channels, const float* interleaved, int numChannels,
                                    int numFrames, double gain) const;
    virtual void deinterleaveScaled(float* const* channels, const float* interleaved, int numChannels,
                                    int numFrames, float gain) const;
    // interleaved[f * numChannels + c] = channels[c][f]. Same-type forms: stereo only, as for
    // deinterleave.
    virtual void interleave(double* interleaved, const double* const* channels, int numChannels,
                            int numFrames) const;
    virtual void interleave(float* interleaved, const double* const* channels, int numChannels,
                            int numFrames) const;
    virtual void interleave(double* interleaved, const float* const* channels, int numChannels,
                            int numFrames) const;
    virtual void interleave(float* interleaved, const float* const* channels, int numChannels,
                            int numFrames) const;
    // interleaved[f * numChannels + c] += channels[c][f], every channel.
    virtual void interleaveAdd(double* interleaved, const double* const* channels, int numChannels,
                               int numFrames) const;
    virtual void interleaveAdd(float* interleaved, const double* const* channels, int numChannels,
                               int numFrames) const;
    virtual void interleaveAdd(double* interleaved, const float* const* channels, int numChannels,
                               int numFrames) const;
    virtual void interleaveAdd(float* interleaved, const float* const* channels, int numChannels,
                               int numFrames) const;

    // True when no sample's square exceeds silenceThreshold (computed in the form's precision);
    // NaN is not loud. No samples or no channels: silent.
    virtual bool isSilent(const float* x, int n) const;
    virtual bool isSilent(const double* x, int n) const;
    virtual bool isSilent(const float* const* channels, int numChannels, int n) const;
    virtual bool isSilent(const double* const* channels, int numChannels, int n) const;

    // re += aRe * bRe - aIm * bIm; im += aIm * bRe + aRe * bIm
    virtual void complexMultiplyAdd(float* re, float* im, const float* aRe, const float* aIm,
                                    const float* bRe, const float* bIm, int n) const noexcept;

    // About -96 dB below full scale (a magnitude of 1.6e-5), on the squared sample.
    static constexpr double silenceThreshold = 2.56e-10;

    // Instances live in 32-byte blocks aligned to 32 bytes; the deleting destructor frees them.
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

  protected:
    QLib() = default;
};

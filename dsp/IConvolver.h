#pragma once
// A convolution back end: one impulse per input/output pair, outputs summed per output.
// Every operation returns 0 for success and a small positive code for failure;
// kConvolverOutOfMemory when it found no memory, which a caller must not take for a refusal.

namespace halvo::dsp {

// Limits every back end shares: channels per side and the largest partition.
inline constexpr int kMaxConvolverChannels = 64;
inline constexpr int kMaxConvolverPartition = 8192;
inline constexpr int kConvolverOutOfMemory = 2;

class IConvolver {
  public:
    virtual ~IConvolver() = default;

    virtual int init(int numInputs, int numOutputs, int partitionSize) = 0;
    // impulses[input][output] points to length samples, or is null for no impulse on that pair.
    virtual int setImpulses(float*** impulses, int length) = 0;
    // (-1, -1) stands for every pair.
    virtual int reset(int input, int output) = 0;
    // Audio thread, once per back-end block.
    virtual int process(float** inputs, float** outputs, int numSamples) noexcept = 0;
};

} // namespace halvo::dsp

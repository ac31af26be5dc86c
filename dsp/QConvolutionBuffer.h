#pragma once
// Cuts host blocks of any size into a back end's fixed block of B samples. Delayed, it plays each
// back-end block during the following B samples, so every sample leaves exactly B samples after it
// entered and any host block size works; not delayed, it only passes whole multiples of B.

#include <memory>
#include <vector>

class QLib;

namespace halvo::dsp {

class IConvolver;

class QConvolutionBuffer {
  public:
    // Channel counts 1 to 64. All blocks start zeroed.
    QConvolutionBuffer(int numInputs, int numOutputs, int blockSize, bool delayed, bool accumulate);
    virtual ~QConvolutionBuffer();

    QConvolutionBuffer(const QConvolutionBuffer&) = delete;
    QConvolutionBuffer& operator=(const QConvolutionBuffer&) = delete;

    // Exchanges one host block with the back end (audio thread; allocates nothing). With accumulate
    // set the outputs are added to what the caller's buffers hold.
    void process(float* const* outputs, const float* const* inputs, int numSamples,
                 IConvolver* backEnd) noexcept;
    // Forgets all signal: fill 0, every block zeroed.
    void clear() noexcept;

    int getNumInputs() const { return static_cast<int>(inputBlocks.size()); }
    int getNumOutputs() const { return static_cast<int>(outputBlocks.size()); }
    int getBlockSize() const { return blockSize; }

  private:
    void deliver(float* const* outputs, int offset, int count) const noexcept;

    std::vector<std::vector<float>> inputBlocks;
    std::vector<std::vector<float>> outputBlocks;
    bool delayed;
    bool accumulate;
    int fill = 0;
    std::shared_ptr<QLib> qlib;
    int blockSize;
};

} // namespace halvo::dsp

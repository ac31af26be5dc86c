/*
 * Re-cuts host blocks into the back end's block of B samples, using one input and one output block
 * per channel and one fill position shared by both. Each host stretch is copied into the input
 * blocks at fill and answered from the output blocks at the same position. A full input block goes
 * to the back end: when delayed, after the old output block has been played; when not delayed,
 * before its output is played.
 */
#include "dsp/QConvolutionBuffer.h"

#include "dsp/IConvolver.h"
#include "dsp/QLib.h"

#include <algorithm>

namespace halvo::dsp {

// Channel counts are clamped to 0..64, which the fixed pointer arrays in process rely on; a
// negative block size becomes 0, which process answers with silence.
QConvolutionBuffer::QConvolutionBuffer(int numInputs, int numOutputs, int blockSize_, bool delayed_,
                                       bool accumulate_)
    : inputBlocks(static_cast<std::size_t>(std::clamp(numInputs, 0, kMaxConvolverChannels)),
                  std::vector<float>(static_cast<std::size_t>(std::max(blockSize_, 0)))),
      outputBlocks(static_cast<std::size_t>(std::clamp(numOutputs, 0, kMaxConvolverChannels)),
                   std::vector<float>(static_cast<std::size_t>(std::max(blockSize_, 0)))),
      delayed(delayed_), accumulate(accumulate_), qlib(QLib::create()), blockSize(std::max(blockSize_, 0)) {}

QConvolutionBuffer::~QConvolutionBuffer() = default;

// Reads from fill, so it has to run before fill moves past the stretch it delivers.
void QConvolutionBuffer::deliver(float* const* outputs, int offset, int count) const noexcept {
    for (std::size_t o = 0; o < outputBlocks.size(); ++o) {
        const float* source = outputBlocks[o].data() + fill;
        if (accumulate)
            qlib->addInPlace(outputs[o] + offset, source, count);
        else
            std::copy(source, source + count, outputs[o] + offset);
    }
}

void QConvolutionBuffer::process(float* const* outputs, const float* const* inputs, int numSamples,
                                 IConvolver* backEnd) noexcept {
    if (numSamples <= 0)
        return;
    // A not-delayed buffer takes only whole multiples of B, which keeps fill at 0; any other count
    // writes silence, or leaves accumulating outputs untouched.
    if (blockSize == 0 || (!delayed && numSamples % blockSize != 0)) {
        for (std::size_t o = 0; o < outputBlocks.size(); ++o)
            if (!accumulate)
                std::fill(outputs[o], outputs[o] + numSamples, 0.0f);
        return;
    }
    float* inputPointers[kMaxConvolverChannels];
    float* outputPointers[kMaxConvolverChannels];
    for (std::size_t i = 0; i < inputBlocks.size(); ++i)
        inputPointers[i] = inputBlocks[i].data();
    for (std::size_t o = 0; o < outputBlocks.size(); ++o)
        outputPointers[o] = outputBlocks[o].data();

    int offset = 0;
    int remaining = numSamples;
    while (remaining > 0) {
        const int space = blockSize - fill;
        // A stretch that cannot complete the block is only buffered; remaining equal to space
        // still runs the back end.
        if (remaining < space) {
            for (std::size_t i = 0; i < inputBlocks.size(); ++i)
                std::copy(inputs[i] + offset, inputs[i] + offset + remaining, inputBlocks[i].data() + fill);
            deliver(outputs, offset, remaining);
            fill += remaining;
            return;
        }
        // Delayed trace with B = 256: a 100-sample call stores input at 0..99 and plays the old
        // block's 0..99; a following 300-sample call plays 100..255, runs the back end, then plays
        // the new block's 0..143, leaving fill at 144.
        if (delayed)
            deliver(outputs, offset, space);
        for (std::size_t i = 0; i < inputBlocks.size(); ++i)
            std::copy(inputs[i] + offset, inputs[i] + offset + space, inputBlocks[i].data() + fill);
        backEnd->process(inputPointers, outputPointers, blockSize);
        if (!delayed)
            deliver(outputs, offset, space);
        fill = 0;
        offset += space;
        remaining -= space;
    }
}

void QConvolutionBuffer::clear() noexcept {
    fill = 0;
    for (auto& block : inputBlocks)
        std::fill(block.begin(), block.end(), 0.0f);
    for (auto& block : outputBlocks)
        std::fill(block.begin(), block.end(), 0.0f);
}

} // namespace halvo::dsp

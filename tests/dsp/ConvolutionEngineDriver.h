#pragma once
// Drives a ConvolutionEngine in tests: waits for its workers, feeds signals F samples at a time.

#include "ConvolutionReference.h"
#include "dsp/ConvolutionEngine.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace halvo::test {

inline void waitStarted(halvo::dsp::ConvolutionEngine& engine) {
    while (!engine.isStarted())
        std::this_thread::yield();
}

inline void waitStopped(halvo::dsp::ConvolutionEngine& engine) {
    while (!engine.isStopped())
        std::this_thread::yield();
}

// Feeds `inputs` through the engine `first` samples at a time; returns the outputs, each of the
// inputs' length.
inline std::vector<Signal> run(halvo::dsp::ConvolutionEngine& engine, const std::vector<Signal>& inputs,
                               int numOutputs, int first) {
    const std::size_t length = inputs[0].size();
    const auto step = static_cast<std::size_t>(first);
    std::vector<Signal> outputs(static_cast<std::size_t>(numOutputs), Signal(length));
    std::vector<const float*> in(inputs.size());
    std::vector<float*> out(outputs.size());
    for (std::size_t t = 0; t + step <= length; t += step) {
        for (std::size_t i = 0; i < inputs.size(); ++i)
            in[i] = inputs[i].data() + t;
        for (std::size_t o = 0; o < outputs.size(); ++o)
            out[o] = outputs[o].data() + t;
        EXPECT_EQ(engine.process(in.data(), out.data()), 0);
    }
    return outputs;
}

} // namespace halvo::test

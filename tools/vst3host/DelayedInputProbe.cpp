#include "tools/vst3host/DelayedInputProbe.h"

#include "tools/vst3host/ProcessBlock.h"

#include <algorithm>

namespace halvo::vst3host {

DelayedInputProbe::DelayedInputProbe(const ProcessBlock& block, int blockSize, int latency)
    : blockSize(blockSize), latency(latency) {
    for (int bus = 0; bus < block.inputBusCount(); ++bus)
        for (int channel = 0; channel < block.inputChannels(bus); ++channel)
            previous.emplace_back(static_cast<std::size_t>(blockSize), 0.0f);
}

void DelayedInputProbe::keepInput(ProcessBlock& block) {
    std::size_t k = 0;
    for (int bus = 0; bus < block.inputBusCount(); ++bus)
        for (int channel = 0; channel < block.inputChannels(bus); ++channel, ++k)
            std::copy_n(block.input(bus, channel), blockSize, previous[k].begin());
}

bool DelayedInputProbe::outputIsDelayedInput(ProcessBlock& block) const {
    if (block.outputBusCount() == 0 || block.inputBusCount() == 0 || block.inputChannels(0) == 0)
        return false;
    for (int bus = 0; bus < block.outputBusCount(); ++bus)
        for (int channel = 0; channel < block.outputChannels(bus); ++channel) {
            const float* samples = block.output(bus, channel);
            const int from = std::min(channel, block.inputChannels(0) - 1);
            const float* input = block.input(0, from);
            const std::vector<float>& before = previous[static_cast<std::size_t>(from)];
            for (int i = 0; i < blockSize; ++i) {
                const int at = i - latency;
                if (samples[i] != (at >= 0 ? input[at] : before[static_cast<std::size_t>(blockSize + at)]))
                    return false;
            }
        }
    return true;
}

} // namespace halvo::vst3host

#pragma once
// The engine's mix values that every chain reads live, block by block, through pointers: written
// by the plug-in between blocks, read on the audio thread.

#include <atomic>
#include <cstdint>

namespace halvo::tarrow::audioprocessor {

struct ChainLiveValues {
    std::atomic<float> dryWet{0.0f};
    std::atomic<float> highShelf{1.0f};
    std::atomic<float> lowShelf{1.0f};
    std::atomic<float> gain{1.0f};
    std::atomic<std::int32_t> outputDelayMs{0};
};

} // namespace halvo::tarrow::audioprocessor

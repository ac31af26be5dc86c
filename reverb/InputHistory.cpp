#include "reverb/InputHistory.h"

#include <algorithm>
#include <atomic>
#include <bit>

namespace halvo::tarrow::audioprocessor {

namespace {

std::uint64_t ringSize(std::uint64_t samples) {
    return std::bit_ceil(std::max<std::uint64_t>(samples, 64));
}

} // namespace

InputHistory::InputHistory(int numChannels, int left, int right, std::uint64_t longSamples,
                           std::uint64_t shortSamples, int maxBlockSize)
    : maxBlock(std::max(maxBlockSize, 1)) {
    const auto block = static_cast<std::uint64_t>(maxBlock);
    // A reader that starts at the reach has this much time before the writer laps it.
    const std::uint64_t slack = std::max<std::uint64_t>(longSamples / 4, 8 * block);
    const std::uint64_t longSize = ringSize(longSamples + slack);
    const std::uint64_t shortRing = ringSize(shortSamples + 2 * block);
    for (int c = 0; c < numChannels; ++c) {
        const std::uint64_t size = c == left || c == right ? longSize : shortRing;
        rings.emplace_back(static_cast<std::size_t>(size));
        masks.push_back(size - 1);
        longRing.push_back(c == left || c == right ? 1 : 0);
    }
    shortLength = shortRing - 2 * block;
    reachSamples = longSize - slack;
}

void InputHistory::write(const float* const* channels, int numSamples) noexcept {
    const std::uint64_t start = writtenSamples.load(std::memory_order_relaxed);
    const auto n = static_cast<std::uint64_t>(std::clamp(numSamples, 0, maxBlock));
    // A reader that copies any of the samples below also sees the count published before them, so
    // its check knows the writer may be inside this block.
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t c = 0; c < rings.size(); ++c) {
        float* ring = rings[c].data();
        const std::uint64_t mask = masks[c];
        const std::uint64_t at = start & mask;
        for (std::uint64_t j = 0; j < n; ++j)
            std::atomic_ref<float>(ring[(at + j) & mask]).store(channels[c][j], std::memory_order_relaxed);
    }
    writtenSamples.store(start + n, std::memory_order_release);
}

void InputHistory::clear() noexcept {
    clearedPosition.store(writtenSamples.load(std::memory_order_relaxed), std::memory_order_release);
    // After the position: a reader that sees the new pass sees where it began.
    passes.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t InputHistory::firstHeld(std::size_t channel, std::uint64_t end) const noexcept {
    std::uint64_t first = clearedAt();
    if (!longRing[channel] && end > shortLength)
        first = std::max(first, end - shortLength);
    return first;
}

bool InputHistory::read(std::uint64_t from, int numSamples, float* const* out) const noexcept {
    const auto n = static_cast<std::uint64_t>(std::max(numSamples, 0));
    const std::uint64_t end = written();
    for (std::size_t c = 0; c < rings.size(); ++c) {
        // Read as the writer writes, one atomic sample at a time: a slot it reaches again while we
        // read is a torn copy that the check below throws away, never undefined behaviour.
        auto* ring = const_cast<float*>(rings[c].data());
        const std::uint64_t mask = masks[c];
        const std::uint64_t held = firstHeld(c, end);
        std::uint64_t j = 0;
        for (; j < n && from + j < held; ++j)
            out[c][j] = 0.0f;
        for (; j < n; ++j)
            out[c][j] = std::atomic_ref<float>(ring[(from + j) & mask]).load(std::memory_order_relaxed);
    }
    // The writer may be inside its next block, one past what it published: whatever it may have
    // reached again since the copy began spoils the copy. The copies above are not to be taken as
    // read after the count below.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t reached = written() + static_cast<std::uint64_t>(maxBlock);
    for (std::size_t c = 0; c < rings.size(); ++c) {
        const std::uint64_t first = std::max(from, firstHeld(c, end));
        if (first < from + n && reached > first + masks[c] + 1)
            return false;
    }
    return true;
}

} // namespace halvo::tarrow::audioprocessor

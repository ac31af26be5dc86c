#pragma once
// The engine's recent input, as its chains see it, so that a new chain can start warm: its builder
// plays the recent input through it before it is handed over, and the audio thread plays it the
// few blocks that arrived meanwhile. Positions count the samples the engine has played since it
// was set up; a chain at position P has heard everything before P.
//
// Left and Right (the convolver's inputs) are kept for the longest response that is primed; the
// other channels only feed dry delays, and keep a short ring. One writer, the audio thread, which
// publishes each block after writing it; readers on any thread copy from the rings and are told
// when the writer may have overwritten what they copied (they then start again, later): a seqlock
// whose sequence is the count of samples written.
//
// A clear starts a new pass: what came before is silence, and input heard in an earlier pass is
// no longer the engine's (ChainHearing says what that means for a chain).

#include "dsp/SampleBuffer.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace halvo::tarrow::audioprocessor {

class InputHistory {
  public:
    // Rings of at least longSamples (Left and Right) and shortSamples (the rest), rounded up to
    // powers of two; blocks of up to maxBlock samples. Allocates.
    InputHistory(int numChannels, int left, int right, std::uint64_t longSamples, std::uint64_t shortSamples,
                 int maxBlock);

    // Audio thread: appends one block of every channel (at most maxBlock samples).
    void write(const float* const* channels, int numSamples) noexcept;
    // Audio thread: what came before now counts as silence, and a new pass begins.
    void clear() noexcept;

    // Any thread: the samples written so far, and where the history begins (what came before is
    // silence).
    std::uint64_t written() const noexcept { return writtenSamples.load(std::memory_order_acquire); }
    std::uint64_t clearedAt() const noexcept { return clearedPosition.load(std::memory_order_acquire); }
    // Any thread: how many times the history was cleared. Read before clearedAt(): the position read
    // after it begins that pass or a later one.
    std::uint64_t pass() const noexcept { return passes.load(std::memory_order_acquire); }
    // How far back a reader may start and still read Left and Right whole while the writer goes on
    // for a while (a second's worth of blocks at the most).
    std::uint64_t reach() const noexcept { return reachSamples; }

    // Any thread: copies positions [from, from + numSamples) of every channel into out (silence
    // before the history begins and, for the short channels, past their ring). False when the
    // writer may have overwritten part of it meanwhile; the copy is then not to be used. Positions
    // at or past written() are not to be asked for.
    bool read(std::uint64_t from, int numSamples, float* const* out) const noexcept;

    int getNumChannels() const noexcept { return static_cast<int>(rings.size()); }

  private:
    // The oldest position of a channel that is not silence, given what was written.
    std::uint64_t firstHeld(std::size_t channel, std::uint64_t end) const noexcept;

    std::vector<dsp::SampleBuffer> rings;
    std::vector<std::uint64_t> masks;
    std::vector<char> longRing;
    std::atomic<std::uint64_t> writtenSamples{0};
    std::atomic<std::uint64_t> clearedPosition{0};
    std::atomic<std::uint64_t> passes{0};
    std::uint64_t shortLength = 0;
    std::uint64_t reachSamples = 0;
    int maxBlock = 0;
};

} // namespace halvo::tarrow::audioprocessor

#pragma once
// The editor's queue of plug-in notifications for the GUI thread. Any thread pushes a 32-bit word,
// (code << 16) | value; the GUI thread drains every queued word at once, merged and sorted, and
// hands them to its script. Pushing and draining never block or allocate, so the audio thread may
// push during automation. A push into a full ring loses its word but raises a flag, and the next
// drain adds the value word of every parameter: the script then re-reads every value rather than
// keeping a stale one.

#include "toolkit_multiwindow/BoundedMpmcQueue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Toolkit {

class NotificationRing {
  public:
    static constexpr std::size_t kCapacity = 8192;
    static constexpr const char* kQueueFullMessage = "Could not queue notification. Queue full?";

    // Who pushes. Another thread loses a word to a full ring without a word said; the GUI thread
    // (before its script runs) reports it on standard error, where nothing real-time is at stake.
    enum class Sender { OtherThread, GuiThread };

    // parameterCount: the plug-in's parameters, whose value words a drain adds after an overflow.
    explicit NotificationRing(std::uint32_t parameterCount = 0);

    NotificationRing(const NotificationRing&) = delete;
    NotificationRing& operator=(const NotificationRing&) = delete;

    static constexpr std::int32_t makeWord(int code, std::uint32_t value) noexcept {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(code) << 16) | value);
    }

    // The word of a notification the script hears about (parameter edit and value changes and
    // script notifications, data pointing at their 32-bit value); none for other codes or no data.
    static std::optional<std::int32_t> wordFor(int code, const void* data) noexcept;

    // Any thread. False when the ring was full and the word is lost (a resync is then pending).
    bool push(std::int32_t word, Sender sender = Sender::OtherThread) noexcept;

    // GUI thread only, never while it drains. Allocates the drain's room.
    void setParameterCount(std::uint32_t count);
    std::uint32_t parameterCount() const noexcept { return parameters; }

    // GUI thread only. The words queued so far, ascending and without duplicates, with every
    // parameter's value word added when a push was lost since the last drain. At most one ring's
    // worth of queued words per call, so producers that never stop cannot keep it here; the rest
    // waits for the next call. The view stays valid until the next call.
    std::span<const std::int32_t> drain() noexcept;

    // True while a lost push waits for the next drain.
    bool resyncPending() const noexcept { return overflowed.load(std::memory_order_acquire); }

  private:
    static_assert(std::atomic<bool>::is_always_lock_free);

    BoundedMpmcQueue<std::int32_t> ring{kCapacity};
    std::atomic<bool> overflowed{false};
    std::uint32_t parameters = 0;
    std::vector<std::int32_t> drained; // room for a full ring plus every parameter's word
};

} // namespace Toolkit

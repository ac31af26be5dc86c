#include "tools/render/AllocationWatch.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace halvo::tools {

namespace {

// Enough for the stacks the JSON library takes to destroy a plug-in's state many times over.
constexpr std::size_t kReserveBytes = std::size_t{1} << 20;

std::atomic<bool> anyFailed{false};
// From the C allocator, so that taking it up is no call of operator new.
std::atomic<void*> reserve{nullptr};

void noteAndFail() {
    anyFailed.store(true, std::memory_order_release);
    // One thread gets the reserve back and its allocation is tried again; any other throws.
    if (void* given = reserve.exchange(nullptr, std::memory_order_acq_rel)) {
        std::free(given);
        return;
    }
    throw std::bad_alloc();
}

} // namespace

void AllocationWatch::install() noexcept {
    if (reserve.load(std::memory_order_acquire) == nullptr) {
        // Written, so that its pages are the process's and freeing it gives memory back.
        if (void* taken = std::malloc(kReserveBytes)) {
            std::memset(taken, 0, kReserveBytes);
            if (void* expected = nullptr; !reserve.compare_exchange_strong(expected, taken))
                std::free(taken);
        }
    }
    std::set_new_handler(noteAndFail);
}

bool AllocationWatch::failed() noexcept {
    return anyFailed.load(std::memory_order_acquire);
}

} // namespace halvo::tools

#include "tools/render/AllocationWatch.h"

#include <atomic>
#include <new>

namespace halvo::tools {

namespace {

std::atomic<bool> anyFailed{false};

void noteAndFail() {
    anyFailed.store(true, std::memory_order_release);
    throw std::bad_alloc();
}

} // namespace

void AllocationWatch::install() noexcept {
    std::set_new_handler(noteAndFail);
}

bool AllocationWatch::failed() noexcept {
    return anyFailed.load(std::memory_order_acquire);
}

} // namespace halvo::tools

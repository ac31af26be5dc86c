#include "platform/GuiThread.h"

#include <atomic>
#include <pthread.h>

namespace Toolkit {

namespace {
std::atomic<pthread_t> guiThread{0};
std::atomic<bool> guiThreadKnown{false};

// Runs on the thread that loads the library, before any entry point can be called.
const bool rememberLoadingThread = [] {
    setGuiThread();
    return true;
}();
} // namespace

void setGuiThread() {
    guiThread.store(pthread_self(), std::memory_order_relaxed);
    guiThreadKnown.store(true, std::memory_order_release);
}

bool isGuiThread() {
    if (!guiThreadKnown.load(std::memory_order_acquire))
        return false;
    return pthread_equal(guiThread.load(std::memory_order_relaxed), pthread_self()) != 0;
}

} // namespace Toolkit

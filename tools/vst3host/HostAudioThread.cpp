#include "tools/vst3host/HostAudioThread.h"

namespace halvo::vst3host {

HostAudioThread::HostAudioThread() : thread([this] { serve(); }) {}

HostAudioThread::~HostAudioThread() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    wake.notify_all();
    thread.join();
}

void HostAudioThread::run(const std::function<void()>& job) {
    std::unique_lock<std::mutex> lock(mutex);
    pending = &job;
    wake.notify_all();
    wake.wait(lock, [this] { return pending == nullptr; });
}

void HostAudioThread::serve() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return ending || pending != nullptr; });
        if (pending != nullptr) {
            // The job runs with the lock held: run() waits for it anyway.
            (*pending)();
            pending = nullptr;
            wake.notify_all();
        } else {
            return;
        }
    }
}

} // namespace halvo::vst3host

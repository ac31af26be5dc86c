#pragma once
// The host's audio thread when it outlives the plug-ins it runs: a host loads and unloads modules
// while its audio thread goes on, so whatever a module leaves with that thread (a thread-local
// destructor, say) keeps the module mapped. run() hands a job to the thread and waits for it; the
// thread ends with the object. One caller at a time.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace halvo::vst3host {

class HostAudioThread {
  public:
    HostAudioThread();
    ~HostAudioThread();
    HostAudioThread(const HostAudioThread&) = delete;
    HostAudioThread& operator=(const HostAudioThread&) = delete;

    // Runs job on the thread; returns once it has run.
    void run(const std::function<void()>& job);

  private:
    void serve();

    std::mutex mutex;
    std::condition_variable wake;
    const std::function<void()>* pending = nullptr;
    bool ending = false;
    std::thread thread; // last: started once the rest is made
};

} // namespace halvo::vst3host

#pragma once
// The registry that links the plug-in instances of one process. Any thread may add, remove and
// broadcast at the same time; none of it is meant for the audio thread (it locks and allocates).
//
// A broadcast walks a snapshot of the set without holding the lock, so a listener may broadcast
// again, or add and remove listeners, from inside its call. Once removeListener returns, the
// listener is never called again, and when the remover is not itself inside a call of that
// listener, no call of it is still running anywhere: its owner may free it at once.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace halvo::tarrow::view_model {
class InterPluginViewModel;
}

namespace halvo::common::utils {

class InterPluginNotificationListener;

class InterPluginCommunicator {
  public:
    // The process-wide communicator, made on the first call. The process keeps a reference until
    // exit, so every instance in the process meets the same set. Any thread.
    static std::shared_ptr<InterPluginCommunicator> getInstance();

    // Public for tests, which link listeners of their own without touching the process's set.
    InterPluginCommunicator() = default;
    InterPluginCommunicator(const InterPluginCommunicator&) = delete;
    InterPluginCommunicator& operator=(const InterPluginCommunicator&) = delete;

    // Adding a registered listener, or null, changes nothing.
    void addListener(InterPluginNotificationListener* listener);
    // Removing an unknown listener changes nothing. May wait: for every running call of listener,
    // or, from inside one of its calls, for its calls on other threads that are not themselves
    // removing it. Two listeners removing each other from inside their calls on two threads at
    // once would wait for each other; instances never do that.
    void removeListener(InterPluginNotificationListener* listener);

    // Calls every listener registered when the broadcast starts and not removed before its turn,
    // one after another on the calling thread.
    void broadcast(std::uint32_t code, tarrow::view_model::InterPluginViewModel* sender, void* data);

    std::size_t getListenerCount();

  private:
    // One stay of a listener in the set; re-adding a removed listener makes a new one.
    struct Registration {
        explicit Registration(InterPluginNotificationListener* l) : listener(l) {}
        InterPluginNotificationListener* const listener;
        // Under mutex.
        bool removed = false;
        std::vector<std::thread::id> callers;  // threads inside listener's call now, with repeats
        std::vector<std::thread::id> removing; // callers now waiting in removeListener
    };
    using Snapshot = std::vector<std::shared_ptr<Registration>>;

    // Each takes the mutex. enter marks a call as running, or is false when the listener has gone.
    bool enter(Registration& registration);
    void leave(Registration& registration);
    // Under the lock: waits for the running calls of listener that removals listed.
    void waitForCalls(InterPluginNotificationListener* listener, std::unique_lock<std::mutex>& lock);

    std::mutex mutex;
    std::condition_variable callEnded;
    // Replaced, never changed in place, so a running broadcast keeps walking the set it started
    // with.
    std::shared_ptr<const Snapshot> registrations = std::make_shared<const Snapshot>();
    // Under mutex: removed registrations whose calls are still running, so that a later removal
    // of the same listener still waits for them.
    std::vector<std::shared_ptr<Registration>> draining;
};

} // namespace halvo::common::utils

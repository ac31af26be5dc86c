#include "common/utils/InterPluginCommunicator.h"

#include "common/utils/InterPluginNotificationListener.h"

#include <algorithm>
#include <new>

namespace halvo::common::utils {

namespace {

bool contains(const std::vector<std::thread::id>& threads, std::thread::id thread) {
    return std::find(threads.begin(), threads.end(), thread) != threads.end();
}

void eraseOne(std::vector<std::thread::id>& threads, std::thread::id thread) {
    const auto found = std::find(threads.begin(), threads.end(), thread);
    if (found != threads.end())
        threads.erase(found);
}

} // namespace

std::shared_ptr<InterPluginCommunicator> InterPluginCommunicator::getInstance() {
    // A function-local static is made once even when instances start on several threads at once.
    // Instances torn down after exit began keep the set alive through their own references.
    static const std::shared_ptr<InterPluginCommunicator> process =
        std::make_shared<InterPluginCommunicator>();
    return process;
}

void InterPluginCommunicator::addListener(InterPluginNotificationListener* listener) {
    if (listener == nullptr)
        return;
    std::lock_guard lock(mutex);
    const Snapshot& current = *registrations;
    if (std::any_of(current.begin(), current.end(),
                    [&](const auto& r) { return r->listener == listener && !r->removed; }))
        return;
    auto next = std::make_shared<Snapshot>(current);
    next->push_back(std::make_shared<Registration>(listener));
    registrations = std::move(next);
}

void InterPluginCommunicator::removeListener(InterPluginNotificationListener* listener) {
    if (listener == nullptr)
        return;
    // Called from destructors, also when memory has run out: a removal that finds none for its
    // lists still takes the listener out of every call and waits for the calls it is in.
    std::unique_lock lock(mutex);
    const Snapshot& current = *registrations;
    const auto found = std::find_if(current.begin(), current.end(),
                                    [&](const auto& r) { return r->listener == listener && !r->removed; });
    std::shared_ptr<Registration> leaving;
    bool unlisted = false;
    if (found != current.end()) {
        leaving = *found;
        leaving->removed = true;
        try {
            auto next = std::make_shared<Snapshot>();
            next->reserve(current.size() - 1);
            // Also the ones a removal without memory left behind, marked removed.
            for (const auto& registration : current)
                if (!registration->removed)
                    next->push_back(registration);
            registrations = std::move(next);
            if (!leaving->callers.empty())
                draining.push_back(leaving);
        } catch (const std::bad_alloc&) {
            // Marked removed, it is never called again; the next set made leaves it out.
            unlisted = true;
        }
    }

    const auto self = std::this_thread::get_id();
    // Without a list of the calls to wait for: those of the registration found, other than ours.
    const auto waitForTheOneFound = [&] {
        if (leaving == nullptr)
            return;
        eraseOne(leaving->removing, self);
        callEnded.wait(lock, [&] {
            return std::all_of(leaving->callers.begin(), leaving->callers.end(),
                               [&](std::thread::id caller) { return caller == self; });
        });
    };
    try {
        waitForCalls(listener, lock);
    } catch (const std::bad_alloc&) {
        unlisted = true;
    }
    if (unlisted)
        waitForTheOneFound();
}

void InterPluginCommunicator::waitForCalls(InterPluginNotificationListener* listener,
                                           std::unique_lock<std::mutex>& lock) {
    // Also an earlier removal's calls: another thread may have removed it from inside a call
    // while this thread, its owner, is about to free it.
    std::vector<std::shared_ptr<Registration>> running;
    for (const auto& registration : draining)
        if (registration->listener == listener)
            running.push_back(registration);
    if (running.empty())
        return;

    // From inside a call, waiting for every other call could wait for a thread that waits for
    // us; calls whose threads are removing it too are let be (their frames are their own).
    const auto self = std::this_thread::get_id();
    for (const auto& registration : running)
        if (contains(registration->callers, self))
            registration->removing.push_back(self);
    callEnded.notify_all();
    callEnded.wait(lock, [&] {
        return std::all_of(running.begin(), running.end(), [&](const auto& registration) {
            const bool inside = contains(registration->callers, self);
            return std::all_of(
                registration->callers.begin(), registration->callers.end(), [&](std::thread::id caller) {
                    return caller == self || (inside && contains(registration->removing, caller));
                });
        });
    });
    for (const auto& registration : running)
        eraseOne(registration->removing, self);
    callEnded.notify_all();
}

void InterPluginCommunicator::broadcast(std::uint32_t code, tarrow::view_model::InterPluginViewModel* sender,
                                        void* data) {
    std::shared_ptr<const Snapshot> walk;
    {
        std::lock_guard lock(mutex);
        walk = registrations;
    }
    for (const auto& registration : *walk) {
        if (!enter(*registration))
            continue;
        // A listener that throws must still be let go, or its removal would wait for ever.
        struct Leave {
            InterPluginCommunicator& self;
            Registration& registration;
            ~Leave() { self.leave(registration); }
        } leave{*this, *registration};
        registration->listener->onInterPluginNotification(code, sender, data);
    }
}

std::size_t InterPluginCommunicator::getListenerCount() {
    std::lock_guard lock(mutex);
    return registrations->size();
}

bool InterPluginCommunicator::enter(Registration& registration) {
    std::lock_guard lock(mutex);
    if (registration.removed)
        return false;
    registration.callers.push_back(std::this_thread::get_id());
    return true;
}

void InterPluginCommunicator::leave(Registration& registration) {
    {
        std::lock_guard lock(mutex);
        eraseOne(registration.callers, std::this_thread::get_id());
        if (registration.removed && registration.callers.empty())
            std::erase_if(draining, [&](const auto& r) { return r.get() == &registration; });
    }
    callEnded.notify_all();
}

} // namespace halvo::common::utils

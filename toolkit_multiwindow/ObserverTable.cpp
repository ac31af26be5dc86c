#include "toolkit_multiwindow/ObserverTable.h"

#include "platform/GuiThread.h"
#include "toolkit_multiwindow/PluginObserver.h"
#include "toolkit_multiwindow/ScopedReadLock.h"
#include "toolkit_multiwindow/ScopedWriteLock.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace Toolkit {

namespace {

// The observer calls running on this thread, innermost first. A removal from inside notify must
// not wait for the very calls that lead to it.
struct CallFrame {
    const void* entry;
    CallFrame* outer;
};
thread_local CallFrame* innermostCall = nullptr;

int callsOnThisThread(const void* entry) {
    int calls = 0;
    for (const CallFrame* frame = innermostCall; frame != nullptr; frame = frame->outer)
        calls += frame->entry == entry ? 1 : 0;
    return calls;
}

class CallScope {
  public:
    explicit CallScope(const void* entry) : frame{entry, innermostCall} { innermostCall = &frame; }
    ~CallScope() { innermostCall = frame.outer; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

  private:
    CallFrame frame;
};

// Counts a call as in flight from before the entry's liveness is read until the call has returned;
// with sequentially consistent order on both sides a remover either sees the count or the caller
// sees the entry dead.
class InFlightScope {
  public:
    explicit InFlightScope(std::atomic<int>& counter) : calls(counter) {
        calls.fetch_add(1, std::memory_order_seq_cst);
    }
    ~InFlightScope() { calls.fetch_sub(1, std::memory_order_seq_cst); }
    InFlightScope(const InFlightScope&) = delete;
    InFlightScope& operator=(const InFlightScope&) = delete;

  private:
    std::atomic<int>& calls;
};

} // namespace

void ObserverTable::add(PluginObserver* observer, int what) {
    if (observer == nullptr)
        return;
    {
        // A removal still pending for the same code would otherwise undo this addition later.
        std::lock_guard<RecursiveBenaphore> pending(pendingObserverLock);
        eraseFrom(pendingRemovals, observer, what);
    }
    {
        ScopedWriteLock write(observerLock, std::try_to_lock);
        if (write.ownsLock()) {
            insertLocked(observer, what);
            return;
        }
    }
    std::lock_guard<RecursiveBenaphore> pending(pendingObserverLock);
    addTo(pendingAdditions, observer, what);
    eraseFrom(pendingRemovals, observer, what);
}

void ObserverTable::remove(PluginObserver* observer, int what) {
    if (observer == nullptr)
        return;
    {
        // An addition still pending would bring the observer back after its owner destroyed it.
        std::lock_guard<RecursiveBenaphore> pending(pendingObserverLock);
        if (what == kAllCodes) {
            std::vector<int> codes;
            for (const auto& [code, list] : pendingAdditions)
                codes.push_back(code);
            for (const int code : codes)
                eraseFrom(pendingAdditions, observer, code);
        } else {
            eraseFrom(pendingAdditions, observer, what);
        }
    }
    {
        ScopedWriteLock write(observerLock, std::try_to_lock);
        if (write.ownsLock()) {
            eraseLocked(observer, what);
            return;
        }
    }
    {
        std::lock_guard<RecursiveBenaphore> pending(pendingObserverLock);
        addTo(pendingRemovals, observer, what);
    }
    retire(observer, what);
}

bool ObserverTable::notify(int what, void* data) {
    if (isGuiThread())
        applyPending();

    ScopedReadLock read(observerLock);
    const auto found = observers.find(what);
    if (found == observers.end())
        return false;
    bool result = true;
    // Writers cannot enter while this thread reads, so the list stays as it is during the loop.
    for (const auto& entry : found->second) {
        InFlightScope inFlight(entry->callsInFlight);
        if (!entry->alive.load(std::memory_order_seq_cst))
            continue;
        CallScope call(entry.get());
        bool answered = false;
        try {
            answered = entry->observer->notify(what, data);
        } catch (...) {
            // An observer's failure is its answer; the others are still told.
            answered = false;
        }
        result = result && answered;
    }
    return result;
}

bool ObserverTable::hasPendingChanges() {
    std::lock_guard<RecursiveBenaphore> pending(pendingObserverLock);
    return !pendingAdditions.empty() || !pendingRemovals.empty();
}

void ObserverTable::insertLocked(PluginObserver* observer, int what) {
    EntryList& list = observers[what];
    const auto existing = std::find_if(list.begin(), list.end(),
                                       [observer](const auto& entry) { return entry->observer == observer; });
    if (existing != list.end())
        (*existing)->alive.store(true, std::memory_order_seq_cst);
    else
        list.push_back(std::make_unique<Entry>(observer));
}

void ObserverTable::eraseLocked(PluginObserver* observer, int what) {
    const auto matches = [observer](const auto& entry) { return entry->observer == observer; };
    if (what == kAllCodes) {
        // Lists left empty stay: their codes still count as registered.
        for (auto& [code, list] : observers)
            std::erase_if(list, matches);
        return;
    }
    const auto found = observers.find(what);
    if (found == observers.end())
        return;
    std::erase_if(found->second, matches);
    if (found->second.empty())
        observers.erase(found);
}

void ObserverTable::retire(PluginObserver* observer, int what) {
    // Only notifications and other retirements hold the read side, and registrations never wait for
    // the write side, so this never waits for more than a registration's list update.
    ScopedReadLock read(observerLock);
    const auto forEachMatch = [&](auto&& action) {
        for (auto& [code, list] : observers) {
            if (what != kAllCodes && code != what)
                continue;
            for (const auto& entry : list)
                if (entry->observer == observer)
                    action(*entry);
        }
    };
    forEachMatch([](Entry& entry) { entry.alive.store(false, std::memory_order_seq_cst); });
    forEachMatch([](Entry& entry) {
        const int own = callsOnThisThread(&entry);
        while (entry.callsInFlight.load(std::memory_order_seq_cst) > own)
            std::this_thread::yield();
    });
}

void ObserverTable::applyPending() {
    std::lock_guard<RecursiveBenaphore> pending(pendingObserverLock);
    if (pendingAdditions.empty() && pendingRemovals.empty())
        return;
    // Still busy (a notification runs, also one further up this thread): everything stays pending
    // for the next notification on this thread.
    ScopedWriteLock write(observerLock, std::try_to_lock);
    if (!write.ownsLock())
        return;
    for (const auto& [code, list] : pendingAdditions)
        for (PluginObserver* observer : list)
            insertLocked(observer, code);
    pendingAdditions.clear();
    for (const auto& [code, list] : pendingRemovals)
        for (PluginObserver* observer : list)
            eraseLocked(observer, code);
    pendingRemovals.clear();
}

bool ObserverTable::addTo(PendingMap& map, PluginObserver* observer, int what) {
    auto& list = map[what];
    if (std::find(list.begin(), list.end(), observer) != list.end())
        return false;
    list.push_back(observer);
    return true;
}

void ObserverTable::eraseFrom(PendingMap& map, PluginObserver* observer, int what) {
    const auto found = map.find(what);
    if (found == map.end())
        return;
    std::erase(found->second, observer);
    if (found->second.empty())
        map.erase(found);
}

} // namespace Toolkit

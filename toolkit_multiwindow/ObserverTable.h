#pragma once
// The plug-in's observers by notification code. Notifications read the table from any thread at
// once; registrations only try its write side and defer themselves when it is busy, so that an
// observer may register, unregister or notify again from inside notify without blocking. The GUI
// thread applies deferred registrations at its next notification.
//
// Once remove() returns, the observer is never called again: an entry that cannot be erased at
// once is marked dead, and a removal waits for calls of that observer still running on other
// threads (calls on its own thread, further up the stack, are the caller's own).

#include "toolkit_multiwindow/LightReadWriteLockRecursive.h"
#include "toolkit_multiwindow/RecursiveBenaphore.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace Toolkit {

class PluginObserver;

class ObserverTable {
  public:
    // Code that stands for every code in remove().
    static constexpr int kAllCodes = -1;

    ObserverTable() = default;
    ObserverTable(const ObserverTable&) = delete;
    ObserverTable& operator=(const ObserverTable&) = delete;

    // Any thread. Null observers are ignored.
    void add(PluginObserver* observer, int what);
    // Any thread; may wait for calls of observer that are running on other threads.
    void remove(PluginObserver* observer, int what);
    // Any thread; calls every live observer of what in registration order. False when nobody ever
    // registered for what, else true when every observer called returned true.
    bool notify(int what, void* data);

    // For tests and diagnostics: registrations still waiting for the GUI thread.
    bool hasPendingChanges();

  private:
    struct Entry {
        explicit Entry(PluginObserver* o) : observer(o) {}
        PluginObserver* const observer;
        std::atomic<bool> alive{true};
        std::atomic<int> callsInFlight{0};
    };
    using EntryList = std::vector<std::unique_ptr<Entry>>;
    using PendingMap = std::map<int, std::vector<PluginObserver*>>;

    // With the write side held.
    void insertLocked(PluginObserver* observer, int what);
    void eraseLocked(PluginObserver* observer, int what);
    // Marks the entries dead and waits for their calls on other threads; takes the read side.
    void retire(PluginObserver* observer, int what);
    // GUI thread: applies what the write side can be had for now, keeps the rest pending.
    void applyPending();

    static bool addTo(PendingMap& map, PluginObserver* observer, int what);
    static void eraseFrom(PendingMap& map, PluginObserver* observer, int what);

    std::map<int, EntryList> observers;
    LightReadWriteLockRecursive observerLock;
    RecursiveBenaphore pendingObserverLock;
    PendingMap pendingAdditions;
    PendingMap pendingRemovals;
};

} // namespace Toolkit

#include "platform/appkit/NSRunLoop.h"

#include "platform/DispatchQueue.h"
#include "platform/ModuleResources.h"
#include "platform/appkit/Clock.h"
#include "platform/appkit/RunLoopHost.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <poll.h>
#include <utility>

namespace platform {

namespace {
// Blocks posted from other threads do not wake poll(); the own loop looks at the queue at least
// this often. The host timer runs at the same period when no timer asks for a shorter one.
constexpr int kLongestWaitMilliseconds = 16;
} // namespace

namespace {
// Ended with the module (ModuleResources), never by the process's exit: timers may be invalidated
// by objects that die during exit.
constinit std::mutex mainLoopMutex;
constinit NSRunLoop* mainLoop = nullptr;

void endMainRunLoop() noexcept {
    NSRunLoop* ending = nullptr;
    {
        std::lock_guard lock(mainLoopMutex);
        ending = std::exchange(mainLoop, nullptr);
    }
    delete ending;
}
} // namespace

NSRunLoop& NSRunLoop::mainRunLoop() {
    std::lock_guard lock(mainLoopMutex);
    if (mainLoop == nullptr) {
        mainLoop = new NSRunLoop;
        ModuleResources::endAtModuleExit(&endMainRunLoop);
    }
    return *mainLoop;
}

void NSRunLoop::addTimer(const Ref<NSTimer>& timer) {
    if (!timer || !timer->isValid())
        return;
    if (std::find(timers.begin(), timers.end(), timer) == timers.end())
        timers.push_back(timer);
    updateHostTimer();
}

void NSRunLoop::timerInvalidated(NSTimer* timer) noexcept {
    // Dropped at once; a turn that is firing holds its own references.
    for (auto it = timers.begin(); it != timers.end(); ++it)
        if (it->get() == timer) {
            timers.erase(it);
            break;
        }
}

int NSRunLoop::addDescriptorSource(int fd, DescriptorCallback onReadable) {
    const int token = nextToken++;
    sources.push_back({token, fd, std::move(onReadable)});
    if (attachedHost)
        attachedHost->registerDescriptor(fd);
    return token;
}

void NSRunLoop::removeDescriptorSource(int token) {
    for (auto it = sources.begin(); it != sources.end(); ++it)
        if (it->token == token) {
            if (attachedHost)
                attachedHost->unregisterDescriptor(it->fd);
            sources.erase(it);
            return;
        }
}

int NSRunLoop::addObserver(Observer observer) {
    const int token = nextToken++;
    observers.push_back({token, std::move(observer)});
    return token;
}

void NSRunLoop::removeObserver(int token) {
    std::erase_if(observers, [token](const ObserverEntry& entry) { return entry.token == token; });
}

double NSRunLoop::nextTimerDate() const noexcept {
    double next = std::numeric_limits<double>::infinity();
    for (const auto& timer : timers)
        if (timer->isValid())
            next = std::min(next, timer->fireDate());
    return next;
}

bool NSRunLoop::fireDueTimers() {
    const double now = Clock::current().now();
    std::vector<Ref<NSTimer>> due;
    for (const auto& timer : timers)
        if (timer->isValid() && !timer->firing && timer->fireDate() <= now)
            due.push_back(timer);
    std::sort(due.begin(), due.end(),
              [](const auto& a, const auto& b) { return a->fireDate() < b->fireDate(); });
    for (const auto& timer : due)
        timer->fireAt(now);
    return !due.empty();
}

bool NSRunLoop::pollDescriptors(int timeoutMilliseconds) {
    if (sources.empty())
        return false;
    std::vector<pollfd> fds;
    fds.reserve(sources.size());
    for (const auto& source : sources)
        fds.push_back({source.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeoutMilliseconds) <= 0)
        return false;
    // Callbacks may add or remove sources: collect the ready ones first, then look each up again.
    std::vector<int> readyTokens;
    for (std::size_t i = 0; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            readyTokens.push_back(sources[i].token);
    for (const int token : readyTokens)
        for (const auto& source : sources)
            if (source.token == token) {
                const auto callback = source.callback;
                callback(source.fd);
                break;
            }
    return !readyTokens.empty();
}

bool NSRunLoop::runOnce(double timeoutSeconds) {
    bool busy = platform::drainMainQueue() > 0;
    busy = fireDueTimers() || busy;

    int waitMilliseconds = 0;
    if (!busy && timeoutSeconds > 0 && Clock::isSystemClock() && platform::pendingMainQueueBlocks() == 0) {
        const double untilTimer = nextTimerDate() - Clock::current().now();
        const double wait =
            std::clamp(std::min(timeoutSeconds, untilTimer), 0.0, kLongestWaitMilliseconds / 1000.0);
        waitMilliseconds = static_cast<int>(std::ceil(wait * 1000.0));
    }
    busy = pollDescriptors(waitMilliseconds) || busy;
    if (!busy && waitMilliseconds > 0)
        busy = fireDueTimers();

    const auto current = observers;
    for (const auto& entry : current)
        entry.observer();
    return busy || platform::pendingMainQueueBlocks() > 0;
}

std::size_t NSRunLoop::runUntilIdle(std::size_t maxTurns) {
    std::size_t busyTurns = 0;
    while (busyTurns < maxTurns && runOnce(0))
        ++busyTurns;
    return busyTurns;
}

void NSRunLoop::runUntilDate(double date) {
    stopRequested = false;
    while (!stopRequested) {
        const double left = date - Clock::current().now();
        if (left <= 0)
            break;
        runOnce(left);
    }
    stopRequested = false;
}

void NSRunLoop::run() {
    runUntilDate(std::numeric_limits<double>::infinity());
}

void NSRunLoop::attachHost(RunLoopHost* newHost) {
    detachHost();
    attachedHost = newHost;
    if (!attachedHost)
        return;
    for (const auto& source : sources)
        attachedHost->registerDescriptor(source.fd);
    updateHostTimer();
}

void NSRunLoop::detachHost() {
    if (!attachedHost)
        return;
    for (const auto& source : sources)
        attachedHost->unregisterDescriptor(source.fd);
    attachedHost->unregisterTimer();
    attachedHost = nullptr;
    hostTimerMilliseconds = 0;
}

void NSRunLoop::updateHostTimer() {
    if (!attachedHost)
        return;
    // Fast enough for the shortest timer, slow enough not to spin; the queue needs a period too.
    int period = kLongestWaitMilliseconds;
    for (const auto& timer : timers)
        period = std::min(period, std::max(1, static_cast<int>(timer->timeInterval() * 1000.0)));
    if (period != hostTimerMilliseconds) {
        hostTimerMilliseconds = period;
        attachedHost->registerTimer(period);
    }
}

void NSRunLoop::hostDescriptorReady(int) {
    runOnce(0);
}

void NSRunLoop::hostTimerFired() {
    runOnce(0);
}

} // namespace platform

#include "common/utils/DispatchMain.h"

#include "common/utils/OstrellTarrowReverbVemo_MessageObject.h"
#include "platform/AppKit.h"
#include "platform/DispatchQueue.h"
#include "platform/ModuleLifetime.h"

#include <mutex>

namespace halvo::utils {

namespace {

struct DispatcherRecord {
    std::weak_ptr<DispatchMain> dispatcher;
};

// Instances may be created on several threads at once; without the lock two could each make a
// dispatcher of their own. The record lives from the first getInstance to releaseInstance and is
// never destroyed behind a holder's back while the process exits; both globals are
// constant-initialised, so no static destructor runs for them.
constinit std::mutex dispatcherRecordMutex;
constinit DispatcherRecord* dispatcherRecord = nullptr;

} // namespace

std::shared_ptr<DispatchMain> DispatchMain::getInstance() {
    std::lock_guard lock(dispatcherRecordMutex);
    if (dispatcherRecord == nullptr)
        dispatcherRecord = new DispatcherRecord;
    if (auto living = dispatcherRecord->dispatcher.lock())
        return living;
    auto created = std::make_shared<DispatchMain>();
    dispatcherRecord->dispatcher = created;
    return created;
}

bool DispatchMain::releaseInstance() {
    // An instance still alive holds the dispatcher, and what it queued (a gesture end taken up, a
    // picture's answer) is still owed to it: nothing is discarded. Only with no instance left can
    // a queued job hold what would otherwise be stranded.
    if (platform::ModuleLifetime::instanceCount() > 0)
        return false;
    std::shared_ptr<DispatchMain> living;
    {
        std::lock_guard lock(dispatcherRecordMutex);
        if (dispatcherRecord != nullptr)
            living = dispatcherRecord->dispatcher.lock();
    }
    // Outside the lock: a discarded job may hold the last reference to a holder, which lets go of
    // its dispatcher as it dies.
    if (living)
        living->discardQueuedJobs();
    const bool stillHeld = living.use_count() > 1;
    living.reset();
    if (stillHeld)
        return false;
    {
        std::lock_guard lock(dispatcherRecordMutex);
        if (dispatcherRecord != nullptr && !dispatcherRecord->dispatcher.expired())
            return false; // made again meanwhile
        delete dispatcherRecord;
        dispatcherRecord = nullptr;
    }
    // The blocks still waiting hold only the message object, whose dispatcher is gone.
    platform::releaseMainQueue();
    return true;
}

DispatchMain::DispatchMain() : mainJobRing(kRingCapacity) {
    NSApplicationLoad();
    messageObject = std::make_shared<OstrellTarrowReverbVemo_MessageObject>();
    messageObject->initWithProc(this);
}

DispatchMain::~DispatchMain() {
    messageObject->setObject(nullptr);
    discardQueuedJobs();
}

void DispatchMain::discardQueuedJobs() noexcept {
    // Counted as taken, so that later blocks owe nothing for them.
    for (MainJob pending; mainJobRing.tryDequeue(pending);) {
        ++takenJobs;
        pending = MainJob();
    }
}

void DispatchMain::enqueueAndPost(MainJob&& job) {
    // A full ring leaves the job with the caller, whose temporary then destroys it. The count
    // is raised before the block is posted, so the block always sees its own job counted.
    if (mainJobRing.tryEnqueue(std::move(job)))
        queuedJobs.fetch_add(1, std::memory_order_relaxed);
    dispatch_async(dispatch_get_main_queue(), [message = messageObject] { message->callFunction(); });
}

bool DispatchMain::tryEnqueueAndPost(MainJob&& job) {
    if (!mainJobRing.tryEnqueue(std::move(job)))
        return false;
    queuedJobs.fetch_add(1, std::memory_order_relaxed);
    dispatch_async(dispatch_get_main_queue(), [message = messageObject] { message->callFunction(); });
    return true;
}

bool DispatchMain::takeNextJob(MainJob& job) {
    if (mainJobRing.tryDequeue(job)) {
        ++takenJobs;
        return true;
    }
    // Counted but not reachable: the head cell is still being written.
    if (queuedJobs.load(std::memory_order_relaxed) > takenJobs)
        ++owedJobs;
    return false;
}

bool DispatchMain::takeOwedJob(MainJob& job) {
    if (owedJobs == 0 || !mainJobRing.tryDequeue(job))
        return false;
    --owedJobs;
    ++takenJobs;
    return true;
}

} // namespace halvo::utils

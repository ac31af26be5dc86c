#include "common/utils/DispatchMain.h"

#include "common/utils/OstrellTarrowReverbVemo_MessageObject.h"
#include "platform/AppKit.h"
#include "platform/DispatchQueue.h"

#include <mutex>

namespace halvo::utils {

namespace {

struct Instance {
    std::mutex mutex;
    std::weak_ptr<DispatchMain> dispatcher;
};

Instance& instance() {
    // Never destroyed: holders may let go of their dispatcher while the process exits.
    static auto* shared = new Instance;
    return *shared;
}

} // namespace

std::shared_ptr<DispatchMain> DispatchMain::getInstance() {
    // Instances may be created on several threads at once; without the lock two could each
    // make a dispatcher of their own.
    auto& shared = instance();
    std::lock_guard lock(shared.mutex);
    if (auto living = shared.dispatcher.lock())
        return living;
    auto created = std::make_shared<DispatchMain>();
    shared.dispatcher = created;
    return created;
}

DispatchMain::DispatchMain() : mainJobRing(kRingCapacity) {
    NSApplicationLoad();
    messageObject = std::make_shared<OstrellTarrowReverbVemo_MessageObject>();
    messageObject->initWithProc(this);
}

DispatchMain::~DispatchMain() {
    messageObject->setObject(nullptr);
    for (MainJob pending; mainJobRing.tryDequeue(pending);)
        pending = MainJob();
}

void DispatchMain::enqueueAndPost(MainJob&& job) {
    // A full ring leaves the job with the caller, whose temporary then destroys it. The count
    // is raised before the block is posted, so the block always sees its own job counted.
    if (mainJobRing.tryEnqueue(std::move(job)))
        queuedJobs.fetch_add(1, std::memory_order_relaxed);
    dispatch_async(dispatch_get_main_queue(), [message = messageObject] { message->callFunction(); });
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

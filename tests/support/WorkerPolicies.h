#pragma once
// The scheduling of the convolution workers an engine has running, read from the kernel, and a
// check that they all run real-time just below an audio thread or all under the normal policy.

#include "dsp/ConvolutionEngine.h"
#include "dsp/PartitionSegment.h"

#include <sched.h>
#include <vector>

namespace halvo::test {

struct WorkerPolicy {
    int policy = -1;
    int priority = -1;
    int sizeShift = 0;
};

inline std::vector<WorkerPolicy> workerPolicies(const dsp::ConvolutionEngine& engine) {
    std::vector<WorkerPolicy> found;
    for (int i = 0; i < engine.getSegmentCount(); ++i) {
        const long id = engine.getSegment(i).getWorkerThreadId();
        if (id == 0)
            continue;
        sched_param parameters{};
        WorkerPolicy worker;
        worker.policy = sched_getscheduler(static_cast<pid_t>(id));
        if (sched_getparam(static_cast<pid_t>(id), &parameters) == 0)
            worker.priority = parameters.sched_priority;
        worker.sizeShift = engine.getSegment(i).getSizeShift();
        found.push_back(worker);
    }
    return found;
}

// True when every worker (at least one) runs SCHED_FIFO one step below audioPriority per doubling of
// its partition, or, for audioPriority 0, under the normal policy.
inline bool workersRunBelow(const std::vector<WorkerPolicy>& workers, int audioPriority) {
    if (workers.empty())
        return false;
    for (const WorkerPolicy& worker : workers) {
        if (audioPriority == 0
                ? worker.policy != SCHED_OTHER
                : worker.policy != SCHED_FIFO || worker.priority != audioPriority + worker.sizeShift)
            return false;
    }
    return true;
}

} // namespace halvo::test

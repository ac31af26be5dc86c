#include "common/utils/OstrellTarrowReverbVemo_MessageObject.h"

#include "common/utils/DispatchMain.h"
#include "common/utils/MainJob.h"

namespace halvo::utils {

OstrellTarrowReverbVemo_MessageObject&
OstrellTarrowReverbVemo_MessageObject::initWithProc(DispatchMain* proc) {
    setObject(proc);
    return *this;
}

void OstrellTarrowReverbVemo_MessageObject::callFunction() {
    // The block's own job first, then any job an earlier block could not reach. The dispatcher
    // is looked up again after each job: the job may have released it.
    for (bool own = true;; own = false) {
        MainJob job;
        {
            std::lock_guard lock(mutex);
            if (object == nullptr || !(own ? object->takeNextJob(job) : object->takeOwedJob(job)))
                return;
        }
        job.runUnlessExpired();
    }
}

void OstrellTarrowReverbVemo_MessageObject::setObject(DispatchMain* proc) {
    std::lock_guard lock(mutex);
    object = proc;
}

} // namespace halvo::utils

#include "common/utils/ThreadUtilities.h"

#include "platform/NSThread.h"

namespace halvo::utils {

bool isMainThread() {
    return platform::NSThread::isMainThread();
}

bool setCurrentThreadPriority(int level) {
    return platform::NSThread::setThreadPriority(level / 6.0);
}

void writeImpulseExport(const std::string&, const halvo::tarrow::data::ImpulseExportData&,
                        const halvo::tarrow::data::QPackData&) {}

} // namespace halvo::utils

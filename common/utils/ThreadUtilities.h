#pragma once
// Small thread utilities over the platform's thread queries, and the impulse export hook.

#include <string>

namespace halvo::tarrow::data {
class QPackData;
struct ImpulseExportData;
} // namespace halvo::tarrow::data

namespace halvo::utils {

// Whether the calling thread is the process's main thread.
bool isMainThread();

// Sets the calling thread's priority to level / 6.0 on the platform's scale of 0.0 to 1.0
// (3 gives 0.5); true when the platform accepted it.
bool setCurrentThreadPriority(int level);

// The editor's impulse export ends here after the user has chosen a folder: it writes nothing.
void writeImpulseExport(const std::string& folder, const halvo::tarrow::data::ImpulseExportData& exportData,
                        const halvo::tarrow::data::QPackData& pack);

} // namespace halvo::utils

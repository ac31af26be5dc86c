#pragma once
// Writing one microphone set of a listening position to a folder the user chose. The editor's
// export gathers what a writer needs; the writer itself is not part of this product yet and
// writes nothing.

#include "reverb/QPackData.h"
#include "reverb/StateSchema.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace halvo::tarrow {

// Cut-off overrides in seconds, in the data pack's microphone order; absent ones unset.
using CutOffOverrides = std::array<std::optional<float>, model::kNumMicrophones>;

// folder: UTF-8 path; entries: the pack's entries of the position and angle, one per microphone.
void writeImpulseExport(const std::string& folder, const std::vector<data::QPackData::EntryRef>& entries,
                        const CutOffOverrides& cutOffOverrides, const data::QPackData& pack);

} // namespace halvo::tarrow

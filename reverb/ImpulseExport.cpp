/*
 * Defines the export writer with an empty body: it ignores its arguments and writes nothing.
 */
#include "reverb/ImpulseExport.h"

namespace halvo::tarrow {

void writeImpulseExport(const std::string&, const std::vector<data::QPackData::EntryRef>&,
                        const CutOffOverrides&, const data::QPackData&) {}

} // namespace halvo::tarrow

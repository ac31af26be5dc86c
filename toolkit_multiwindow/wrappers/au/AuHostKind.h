#pragma once
// The Audio Unit hosts whose quirks the adapter knows, detected once per instance from the main
// bundle's identifier and then the process name.

#include <cstdint>

namespace halvo::au {

enum class AuHostKind : std::int32_t {
    Other = 0,
    DigitalPerformer = 1,
    Finale = 2,
    Validator = 3, // auval; no behaviour of its own
    AppleWorkstation = 4,
};

// The bundle identifier is checked first for the workstation's stem; only then the lower-cased
// process name for "digital performer", "finale" and "auval", first found wins. Either may be null.
AuHostKind detectAuHostKind(const char* bundleIdentifier, const char* processName) noexcept;

} // namespace halvo::au

#include "toolkit_multiwindow/wrappers/au/AuHostKind.h"

#include <cctype>
#include <cstring>

namespace halvo::au {

namespace {

// Apple's professional workstation family shares this reverse-domain stem.
constexpr const char* kWorkstationStem = "com.apple.logic";
constexpr std::size_t kHostNameBytes = 256;

} // namespace

AuHostKind detectAuHostKind(const char* bundleIdentifier, const char* processName) noexcept {
    if (bundleIdentifier != nullptr) {
        char identifier[kHostNameBytes] = {};
        std::strncpy(identifier, bundleIdentifier, kHostNameBytes - 1);
        if (std::strstr(identifier, kWorkstationStem) != nullptr)
            return AuHostKind::AppleWorkstation;
    }
    if (processName == nullptr)
        return AuHostKind::Other;
    char lower[kHostNameBytes] = {};
    for (std::size_t i = 0; i + 1 < kHostNameBytes && processName[i] != '\0'; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(processName[i])));
    if (std::strstr(lower, "digital performer") != nullptr)
        return AuHostKind::DigitalPerformer;
    if (std::strstr(lower, "finale") != nullptr)
        return AuHostKind::Finale;
    if (std::strstr(lower, "auval") != nullptr)
        return AuHostKind::Validator;
    return AuHostKind::Other;
}

} // namespace halvo::au

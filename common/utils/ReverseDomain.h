#pragma once
// The maker's identity in reverse-domain form, as used for the settings file and thread names.

#include <string>
#include <string_view>

namespace halvo::common::utils {

// The maker's internet domain.
inline constexpr std::string_view kMakerDomain = "halvo.com";

// "halvo.com" -> "com.halvo": the labels in reverse order, empty labels dropped.
std::string reverseDomainPrefix(std::string_view domain);

} // namespace halvo::common::utils

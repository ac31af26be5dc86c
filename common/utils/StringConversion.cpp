#include "common/utils/StringConversion.h"

#include "platform/Utf.h"

#include <stdexcept>

namespace halvo::utils {

std::wstring toWideString(const std::string& text) {
    auto wide = platform::utf8ToWide(text);
    if (!wide)
        throw std::runtime_error("Conversion failed");
    return std::move(*wide);
}

std::string toNarrowString(const std::wstring& text) {
    auto narrow = platform::wideToUtf8(text);
    if (!narrow)
        throw std::runtime_error("Conversion failed");
    return std::move(*narrow);
}

} // namespace halvo::utils

#include "platform/NSURL.h"

#include <filesystem>
#include <system_error>

namespace platform {

NSURL NSURL::fileURLWithPath(const NSString& path) {
    NSURL url;
    const std::string utf8 = path.UTF8String().value_or(std::string());
    std::filesystem::path target = utf8.empty() ? std::filesystem::path(".") : std::filesystem::path(utf8);
    if (target.is_relative()) {
        std::error_code ignored;
        target = std::filesystem::current_path(ignored) / target;
    }
    std::string normal = target.lexically_normal().generic_string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    url.filePath = NSString::stringWithUTF8String(normal).value_or(NSString());
    return url;
}

std::string NSURL::absoluteString() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : fileSystemRepresentation()) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                           byte == '~' || byte == '/';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::string NSURL::fileSystemRepresentation() const {
    return filePath.UTF8String().value_or(std::string());
}

} // namespace platform

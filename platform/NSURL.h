#pragma once
// A small stand-in for Foundation's NSURL, file URLs only: an absolute path in UTF-16.

#include "platform/NSString.h"

#include <string>

namespace platform {

class NSURL {
  public:
    // A relative path is taken against the current folder; "." and ".." parts and repeated or
    // trailing separators are removed, as Cocoa standardises file URLs.
    static NSURL fileURLWithPath(const NSString& path);

    const NSString& path() const noexcept { return filePath; }
    // "file://" followed by the path, percent-encoded outside the unreserved characters and "/".
    std::string absoluteString() const;
    // The path as the file system stores names (UTF-8); "" when there is none.
    std::string fileSystemRepresentation() const;

    bool operator==(const NSURL&) const = default;

  private:
    NSString filePath;
};

} // namespace platform

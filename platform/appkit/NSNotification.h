#pragma once
// A posted notification and the names AppKit posts.

#include <string>

namespace platform {

class NSObject;

struct NSNotification {
    std::string name;
    // The sender; may be null.
    NSObject* object = nullptr;
};

inline constexpr const char* kNSWindowWillCloseNotification = "NSWindowWillCloseNotification";
inline constexpr const char* kNSWindowDidMoveNotification = "NSWindowDidMoveNotification";
inline constexpr const char* kNSWindowDidResizeNotification = "NSWindowDidResizeNotification";
inline constexpr const char* kNSViewFrameDidChangeNotification = "NSViewFrameDidChangeNotification";
inline constexpr const char* kNSWindowDidChangeBackingPropertiesNotification =
    "NSWindowDidChangeBackingPropertiesNotification";
inline constexpr const char* kNSApplicationDidBecomeActiveNotification =
    "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* kNSApplicationWillResignActiveNotification =
    "NSApplicationWillResignActiveNotification";

} // namespace platform

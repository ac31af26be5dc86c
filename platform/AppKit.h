#pragma once
// AppKit's application-load call. The AppKit stand-in itself (views, windows, events, the run
// loop and its headless and X11 back ends) lives in platform/appkit/; loading needs nothing here.

inline bool NSApplicationLoad() {
    return true;
}

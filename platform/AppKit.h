#pragma once
// AppKit's application-load call. There is no Cocoa application to prepare here.

inline bool NSApplicationLoad() { return true; }

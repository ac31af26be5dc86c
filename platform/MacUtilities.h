#pragma once
// The macOS utility functions the program calls for the pasteboard, file URLs, the open and
// folder panels and Cocoa strings, over our Foundation and AppKit stand-ins. Main thread only
// (the panels block while they are open). Wide strings hold one code point per element;
// converting one that holds a surrogate or a value above U+10FFFF throws std::range_error.

#include "platform/NSString.h"
#include "platform/NSURL.h"

#include <string>
#include <vector>

namespace Toolkit {

// Null: nothing. Otherwise the general pasteboard holds just this text.
void setPasteboardString(const char* text);
// "" when the pasteboard holds no text.
std::string getPasteboardString();

platform::NSURL fileUrlFromPath(const std::wstring& path);

// The first chosen file, or "" when cancelled. Filters are "*.ext" (or a bare type).
std::wstring openFileDialog(const std::wstring& title, const std::vector<std::string>& filters,
                            const std::wstring& startFolder, bool allowMultiple);
// The chosen folder, or "" when cancelled.
std::wstring chooseFolderDialog(const std::wstring& title, const std::wstring& startFolder);

// "" for nil (null) and for text holding an unpaired surrogate.
std::wstring wideStringFromNSString(const platform::NSString* string);

} // namespace Toolkit

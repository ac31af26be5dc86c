#pragma once
// A stand-in for AppKit's pasteboards, kept in this process: the general pasteboard (which a
// window-system back end may join to the system clipboard through a SystemClipboard) and named
// ones such as the drag pasteboard. Declaring types clears the content, as in Cocoa; a string
// is accepted only for a declared type. Calls from any thread are serialised.

#include "platform/NSURL.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The type names Cocoa uses for plain UTF-8 text and for file URLs.
inline constexpr const char* kNSPasteboardTypeString = "public.utf8-plain-text";
inline constexpr const char* kNSPasteboardTypeFileURL = "public.file-url";
inline constexpr const char* kNSPasteboardNameGeneral = "Apple CFPasteboard general";
inline constexpr const char* kNSPasteboardNameDrag = "Apple CFPasteboard drag";

class NSPasteboard {
  public:
    // The window system's clipboard, as a back end offers it. Called without the pasteboard's
    // lock held, on the thread that uses the pasteboard.
    class SystemClipboard {
      public:
        virtual ~SystemClipboard() = default;
        // Our text is now the clipboard's.
        virtual void publish(const std::string& text) = 0;
        // Another program's text; none when we own the clipboard or nothing came in time.
        virtual std::optional<std::string> fetch() = 0;
    };

    static NSPasteboard& generalPasteboard();
    // Made on first use and kept for the process.
    static NSPasteboard& pasteboardWithName(const std::string& name);

    // Clears the pasteboard and declares the types it will hold; returns the new change count.
    int declareTypes(const std::vector<std::string>& types);
    int clearContents() { return declareTypes({}); }
    std::vector<std::string> types() const;
    // False when the type was not declared.
    bool setString(const std::string& text, const std::string& type);
    std::optional<std::string> stringForType(const std::string& type) const;
    // Adds the file URL type when needed and keeps the URLs in order.
    void writeFileURLs(const std::vector<NSURL>& urls);
    // readObjectsForClasses: with NSURL: the file URLs written, in order.
    std::vector<NSURL> readFileURLs() const;
    int changeCount() const;

    // Only the general pasteboard uses it; null detaches. The caller keeps it alive.
    void setSystemClipboard(SystemClipboard* clipboard);

  private:
    NSPasteboard() = default;

    mutable std::mutex mutex;
    std::vector<std::string> declared;
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<NSURL> fileUrls;
    int changes = 0;
    SystemClipboard* system = nullptr;
};

} // namespace platform

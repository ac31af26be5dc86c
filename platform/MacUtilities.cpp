#include "platform/MacUtilities.h"

#include "platform/NSOpenPanel.h"
#include "platform/NSPasteboard.h"
#include "platform/Utf.h"

#include <stdexcept>

namespace Toolkit {

namespace {

std::string utf8Of(const std::wstring& text) {
    auto narrow = platform::wideToUtf8(text);
    if (!narrow)
        throw std::range_error("Text is not valid Unicode");
    return *narrow;
}

std::wstring wideOf(const std::string& utf8) {
    return platform::utf8ToWide(utf8).value_or(std::wstring());
}

// "*.png" allows "png"; a filter without "*." is taken whole.
std::string fileTypeOf(const std::string& filter) {
    const std::size_t star = filter.find("*.");
    return star == std::string::npos ? filter : filter.substr(star + 2);
}

} // namespace

void setPasteboardString(const char* text) {
    if (text == nullptr)
        return;
    auto& pasteboard = platform::NSPasteboard::generalPasteboard();
    pasteboard.declareTypes({platform::kNSPasteboardTypeString});
    pasteboard.setString(text, platform::kNSPasteboardTypeString);
}

std::string getPasteboardString() {
    return platform::NSPasteboard::generalPasteboard()
        .stringForType(platform::kNSPasteboardTypeString)
        .value_or("");
}

platform::NSURL fileUrlFromPath(const std::wstring& path) {
    return platform::NSURL::fileURLWithPath(platform::NSString::stringWithWideString(path));
}

std::wstring openFileDialog(const std::wstring& title, const std::vector<std::string>& filters,
                            const std::wstring& startFolder, bool allowMultiple) {
    platform::NSOpenPanel panel;
    panel.setTitle(utf8Of(title));
    std::vector<std::string> types;
    for (const auto& filter : filters)
        types.push_back(fileTypeOf(filter));
    panel.setAllowedFileTypes(std::move(types));
    panel.setFloatingPanel(true);
    panel.setCanChooseFiles(true);
    panel.setCanChooseDirectories(false);
    panel.setAllowsMultipleSelection(allowMultiple);
    panel.setDirectoryURL(fileUrlFromPath(startFolder));
    if (panel.runModal() != platform::NSOpenPanel::kModalResponseOK || panel.URLs().empty())
        return {};
    // Further chosen files are ignored.
    return wideOf(panel.URLs().front().fileSystemRepresentation());
}

std::wstring chooseFolderDialog(const std::wstring& title, const std::wstring& startFolder) {
    platform::NSOpenPanel panel;
    panel.setTitle(utf8Of(title));
    panel.setCanChooseDirectories(true);
    panel.setCanCreateDirectories(true);
    panel.setCanChooseFiles(false);
    panel.setDirectoryURL(fileUrlFromPath(startFolder));
    if (panel.runModal() != platform::NSOpenPanel::kModalResponseOK || panel.URLs().empty())
        return {};
    return wideStringFromNSString(&panel.URLs().front().path());
}

std::wstring wideStringFromNSString(const platform::NSString* string) {
    if (string == nullptr)
        return {};
    return string->UTF32String().value_or(std::wstring());
}

} // namespace Toolkit

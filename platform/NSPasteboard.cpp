#include "platform/NSPasteboard.h"

#include "platform/ModuleResources.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

NSPasteboard& NSPasteboard::generalPasteboard() {
    return pasteboardWithName(kNSPasteboardNameGeneral);
}

namespace {
// Ended with the module, never by the process's exit: other threads may still use a pasteboard
// while the process exits.
using NamedPasteboards = std::map<std::string, std::unique_ptr<NSPasteboard>>;
constinit std::mutex namesMutex;
constinit NamedPasteboards* named = nullptr;

void endPasteboards() noexcept {
    NamedPasteboards* ending = nullptr;
    {
        const std::lock_guard<std::mutex> lock(namesMutex);
        ending = std::exchange(named, nullptr);
    }
    delete ending;
}
} // namespace

NSPasteboard& NSPasteboard::pasteboardWithName(const std::string& name) {
    const std::lock_guard<std::mutex> lock(namesMutex);
    if (named == nullptr) {
        named = new NamedPasteboards;
        ModuleResources::endAtModuleExit(&endPasteboards);
    }
    auto& slot = (*named)[name];
    if (!slot)
        slot.reset(new NSPasteboard);
    return *slot;
}

int NSPasteboard::declareTypes(const std::vector<std::string>& types) {
    const std::lock_guard<std::mutex> lock(mutex);
    declared = types;
    strings.clear();
    fileUrls.clear();
    return ++changes;
}

std::vector<std::string> NSPasteboard::types() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return declared;
}

bool NSPasteboard::setString(const std::string& text, const std::string& type) {
    SystemClipboard* publishTo = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (std::find(declared.begin(), declared.end(), type) == declared.end())
            return false;
        auto entry =
            std::find_if(strings.begin(), strings.end(), [&](const auto& e) { return e.first == type; });
        if (entry != strings.end())
            entry->second = text;
        else
            strings.emplace_back(type, text);
        if (type == kNSPasteboardTypeString)
            publishTo = system;
    }
    if (publishTo)
        publishTo->publish(text);
    return true;
}

std::optional<std::string> NSPasteboard::stringForType(const std::string& type) const {
    SystemClipboard* fetchFrom = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        fetchFrom = type == kNSPasteboardTypeString ? system : nullptr;
    }
    if (fetchFrom)
        if (auto text = fetchFrom->fetch())
            return text;
    const std::lock_guard<std::mutex> lock(mutex);
    for (const auto& entry : strings)
        if (entry.first == type)
            return entry.second;
    return std::nullopt;
}

void NSPasteboard::writeFileURLs(const std::vector<NSURL>& urls) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (std::find(declared.begin(), declared.end(), kNSPasteboardTypeFileURL) == declared.end())
        declared.emplace_back(kNSPasteboardTypeFileURL);
    fileUrls.insert(fileUrls.end(), urls.begin(), urls.end());
}

std::vector<NSURL> NSPasteboard::readFileURLs() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return fileUrls;
}

int NSPasteboard::changeCount() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return changes;
}

void NSPasteboard::setSystemClipboard(SystemClipboard* clipboard) {
    const std::lock_guard<std::mutex> lock(mutex);
    system = clipboard;
}

} // namespace platform

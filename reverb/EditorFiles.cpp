#include "reverb/EditorFiles.h"

#include "common/utils/StringConversion.h"
#include "platform/FileData.h"
#include "platform/SystemFolders.h"
#include "reverb/Plugin.h"
#include "toolkit_multiwindow/BoundedJsonParser.h"
#include "toolkit_multiwindow/scripthost/ScriptJson.h"

#include <exception>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace halvo::tarrow {

namespace editor_files {
namespace {

// Far above anything the editor writes; a larger file is not ours and is not read into memory.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

std::wstring filePath(const std::string& fileName) {
    const std::wstring folder = EditorFiles::folder();
    return folder.empty() ? std::wstring() : folder + L"/" + utils::toWideString(fileName);
}

} // namespace
} // namespace editor_files

std::wstring EditorFiles::folder() {
    const std::wstring base = Toolkit::userAppDataFolder();
    if (base.empty())
        return {};
    return base + L"/" + utils::toWideString(Plugin::kManufacturerText) + L"/" +
           utils::toWideString(Plugin::kProductText);
}

std::string EditorFiles::serialise(const nlohmann::json& value) {
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
}

nlohmann::json EditorFiles::load(const std::string& fileName) {
    try {
        const std::wstring path = editor_files::filePath(fileName);
        if (path.empty())
            return nullptr;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(Toolkit::fileSystemPath(path), error);
        if (error || size > editor_files::kMaxFileBytes)
            return nullptr;
        const auto bytes = platform::readFileData(path);
        if (!bytes)
            return nullptr;
        // Nested no deeper than a script value can be, so whatever loads also reaches the script.
        auto parsed = Toolkit::BoundedJsonParser::parse<nlohmann::json>(
            std::string_view(bytes->data(), bytes->size()), Toolkit::ScriptJson::kMaxDepth);
        return parsed ? std::move(*parsed) : nlohmann::json();
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool EditorFiles::save(const std::string& fileName, const nlohmann::json& value) {
    try {
        // Before the file is touched: a value that cannot be written leaves the old file.
        const std::string text = serialise(value);
        const std::wstring path = editor_files::filePath(fileName);
        if (path.empty())
            return false;
        // A folder that cannot be made shows as a failed write below.
        Toolkit::createDirectories(folder());
        return platform::writeFileDataAtomically(path, std::span<const char>(text.data(), text.size()));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace halvo::tarrow

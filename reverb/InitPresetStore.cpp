#include "reverb/InitPresetStore.h"

#include "platform/SystemFolders.h"
#include "reverb/DataModelCodec.h"
#include "toolkit_multiwindow/BoundedJsonParser.h"
#include "toolkit_multiwindow/StateChunkWriter.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace halvo::tarrow {

namespace {

constexpr char kPresetsFolder[] = "/HALVO/Ostrell Tarrow Reverb Vemo/Presets";
constexpr char kInitPresetName[] = "init";

struct LoadedTrees {
    std::mutex mutex;
    std::map<int, ValueTree> trees; // an entry per class tried, invalid when it had no preset
};

LoadedTrees& loadedTrees() {
    static LoadedTrees loaded;
    return loaded;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The first (in sorted order) regular file directly in folder whose name is "init" in any case.
std::optional<std::filesystem::path> findInitPreset(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (lowerCase(name) == kInitPresetName)
            return folder / name;
    return std::nullopt;
}

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

std::optional<ValueTree> InitPresetStore::loadInitPreset() {
    try {
        const std::wstring base = Toolkit::systemAppDataFolder();
        if (base.empty())
            return std::nullopt;
        const auto file = findInitPreset(Toolkit::fileSystemPath(base) + kPresetsFolder);
        if (!file)
            return std::nullopt;
        const std::string text = readWhole(*file);
        if (text.empty())
            return std::nullopt;
        const auto root =
            Toolkit::BoundedJsonParser::parse<nlohmann::json>(text, Toolkit::StateChunkWriter::kMaxNesting);
        if (!root || !root->is_object())
            return std::nullopt;
        const auto data = root->find("data");
        if (data == root->end() || !data->is_object())
            return std::nullopt;
        const auto custom = data->find("custom");
        if (custom == data->end() || !custom->is_object())
            return std::nullopt;
        const auto dataModel = custom->find("dataModel");
        if (dataModel == custom->end())
            return std::nullopt;
        return DataModelCodec::fromStateValue(*dataModel);
    } catch (const std::exception& error) {
        spdlog::error("loadInitPreset: {}", error.what());
    } catch (...) {
        spdlog::error("loadInitPreset failed");
    }
    return std::nullopt;
}

ValueTree InitPresetStore::treeForLayoutClass(int layoutClass) {
    LoadedTrees& loaded = loadedTrees();
    const std::lock_guard lock(loaded.mutex);
    const auto found = loaded.trees.find(layoutClass);
    if (found != loaded.trees.end())
        return found->second;
    ValueTree tree = loadInitPreset().value_or(ValueTree());
    loaded.trees.emplace(layoutClass, tree);
    return tree;
}

void InitPresetStore::forgetLoadedTrees() {
    LoadedTrees& loaded = loadedTrees();
    const std::lock_guard lock(loaded.mutex);
    loaded.trees.clear();
}

} // namespace halvo::tarrow

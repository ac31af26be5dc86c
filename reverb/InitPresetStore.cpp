#include "reverb/InitPresetStore.h"

#include "reverb/DataModelCodec.h"
#include "toolkit_multiwindow/BoundedJsonParser.h"
#include "toolkit_multiwindow/JsonTeardown.h"
#include "toolkit_multiwindow/StateChunkWriter.h"
#include "toolkit_multiwindow/scripthost/SquirrelPresets.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace halvo::tarrow {

namespace {

constexpr char kPresetsFolder[] = "HALVO/Ostrell Tarrow Reverb Vemo/Presets";
constexpr char kInitPresetName[] = "init";

struct LoadedTrees {
    std::mutex mutex;
    std::map<int, ValueTree> trees; // an entry per class tried, invalid when it had no preset
};

LoadedTrees& loadedTrees() {
    static LoadedTrees loaded;
    return loaded;
}

bool isInitName(const std::string& name) {
    return name.size() == sizeof kInitPresetName - 1 &&
           std::equal(name.begin(), name.end(), kInitPresetName, [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

} // namespace

std::string InitPresetStore::presetsFolder() {
    try {
        Toolkit::SquirrelPresets store;
        store.init(kPresetsFolder);
        return store.presetFolderPath(false, true);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<ValueTree> InitPresetStore::loadInitPreset() {
    try {
        // The editor's store with its own rules: no base folder of our own, every
        // file a preset.
        Toolkit::SquirrelPresets store;
        store.init(kPresetsFolder);
        // Only the folder's own entries can match; its subfolders need not be read.
        store.setMaxFolderDepth(0);
        // Sorted, so the first match is the same whatever order the folder gives. A
        // folder named init lists as "init/" and a preset in a subfolder as
        // "sub/init": neither matches.
        const std::vector<std::string> names = store.listPresets(true);
        const auto found = std::find_if(names.begin(), names.end(), isInitName);
        if (found == names.end())
            return std::nullopt;
        const std::vector<std::uint8_t> bytes = store.loadPresetFile(*found, true);
        if (bytes.empty())
            return std::nullopt;
        const std::string text(bytes.begin(), bytes.end());
        auto root =
            Toolkit::BoundedJsonParser::parse<nlohmann::json>(text, Toolkit::StateChunkWriter::kMaxNesting);
        if (!root || !root->is_object())
            return std::nullopt;
        // Read while memory may be short: the tree goes without allocating.
        const Toolkit::JsonTeardown<nlohmann::json> teardown(*root);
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
    } catch (const std::bad_alloc&) {
        // Not "no preset": the preset may well be there, and the caller must not take silence for it.
        throw;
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

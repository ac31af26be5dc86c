#pragma once
// Shared by the plug-in's tests: a fresh folder root with or without the generated "init" preset,
// a plug-in made by the factory as a host makes it, and a block loop that plays the host.

#include "reverb/InitPresetStore.h"
#include "reverb/Plugin.h"
#include "reverb/PluginFactory.h"
#include "support/TestFolder.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#ifndef HALVO_INIT_PRESET_FILE
#error "HALVO_INIT_PRESET_FILE must name the generated init preset"
#endif

namespace halvo::test {

using Planar = std::vector<std::vector<float>>;

// The system presets folder below a folder root (see platform/SystemFolders).
inline std::filesystem::path presetsFolder(const std::string& root) {
    return std::filesystem::path(root) /
           "local/Library/Application Support/HALVO/Ostrell Tarrow Reverb Vemo/Presets";
}

inline void installInitPreset(const std::string& root, const std::string& name = "init") {
    std::filesystem::create_directories(presetsFolder(root));
    std::filesystem::copy_file(HALVO_INIT_PRESET_FILE, presetsFolder(root) / name,
                               std::filesystem::copy_options::overwrite_existing);
}

struct PluginDeleter {
    void operator()(AudioPluginBase* plugin) const {
        if (plugin != nullptr)
            plugin->destroy();
    }
};
using PluginPointer = std::unique_ptr<AudioPluginBase, PluginDeleter>;

namespace detail {
struct InitPresetReading {
    std::mutex mutex;
    // What the presets folder held when the process-wide trees were last forgotten here.
    std::optional<std::string> fingerprint;
};
inline InitPresetReading& initPresetReading() {
    static InitPresetReading reading;
    return reading;
}

// The names, sizes and content hashes of the presets folder's entries below the current folder root.
inline std::string presetsFolderFingerprint() {
    const char* root = std::getenv("HALVO_FOLDER_ROOT");
    if (root == nullptr)
        return "<no root>";
    std::vector<std::string> entries;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(presetsFolder(root), error)) {
        std::string item = entry.path().filename().string();
        if (entry.is_regular_file(error)) {
            std::ifstream in(entry.path(), std::ios::binary | std::ios::ate);
            std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
            in.seekg(0);
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            item +=
                ":" + std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
        } else {
            item += "/";
        }
        entries.push_back(std::move(item));
    }
    std::sort(entries.begin(), entries.end());
    std::string print = std::string(root) + "\n";
    for (const auto& item : entries)
        print += item + "\n";
    return print;
}
} // namespace detail

// The process-wide init preset trees are read once per process. Tests forget them whenever the
// presets folder holds other files than when they were last read, so that each test sees the folder
// it set up without parsing the same preset again for every plug-in.
inline void forgetInitPresetTreesIfTheFolderChanged() {
    auto& reading = detail::initPresetReading();
    const std::lock_guard lock(reading.mutex);
    std::string print = detail::presetsFolderFingerprint();
    // The folder root is a new temporary folder for each test; only what it holds matters.
    print.erase(0, print.find('\n'));
    if (reading.fingerprint == print)
        return;
    tarrow::InitPresetStore::forgetLoadedTrees();
    reading.fingerprint = std::move(print);
}

// Forgets the trees whatever the folder holds (for tests of the store itself).
inline void forgetInitPresetTrees() {
    auto& reading = detail::initPresetReading();
    const std::lock_guard lock(reading.mutex);
    tarrow::InitPresetStore::forgetLoadedTrees();
    reading.fingerprint.reset();
}

// Through the factory, with the init preset trees of the folder the test set up.
inline PluginPointer makePlugin() {
    forgetInitPresetTreesIfTheFolderChanged();
    return PluginPointer(createPluginInstance());
}

inline tarrow::Plugin& reverb(AudioPluginBase& plugin) {
    return dynamic_cast<tarrow::Plugin&>(plugin);
}

// Configured and started as a host would: offline, so that the first chain plays as soon as it
// is built and every run is the same.
inline void startPlugin(AudioPluginBase& plugin, float sampleRate = 48000.0f, int blockSize = 512,
                        bool offline = true) {
    plugin.setSampleRate(sampleRate);
    plugin.setBlockSize(blockSize);
    plugin.setOffline(offline);
    plugin.start();
}

// Runs planar input (one vector per input channel) through the plug-in in blocks of blockSize and
// returns the outputs.
inline Planar processAll(AudioPluginBase& plugin, const Planar& input, int blockSize = 512) {
    const std::size_t length = input.empty() ? 0 : input[0].size();
    Planar output(static_cast<std::size_t>(plugin.getNumOutputs()), std::vector<float>(length, 0.0f));
    std::vector<float*> in(input.size());
    std::vector<float*> out(output.size());
    for (std::size_t offset = 0; offset < length; offset += static_cast<std::size_t>(blockSize)) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blockSize), length - offset);
        for (std::size_t c = 0; c < input.size(); ++c)
            in[c] = const_cast<float*>(input[c].data()) + offset;
        for (std::size_t c = 0; c < output.size(); ++c)
            out[c] = output[c].data() + offset;
        plugin.process(in.data(), out.data(), static_cast<int>(n));
    }
    return output;
}

// The plug-in's state text, and loading one back.
inline std::string stateOf(AudioPluginBase& plugin) {
    char* data = nullptr;
    const int size = plugin.getState(&data);
    std::string text(data, static_cast<std::size_t>(size));
    plugin.freeState(data);
    return text;
}

inline bool loadState(AudioPluginBase& plugin, const std::string& text) {
    return plugin.setState(text.data(), static_cast<int>(text.size()));
}

// The largest magnitude of any sample.
inline float peakOf(const Planar& channels) {
    float peak = 0.0f;
    for (const auto& channel : channels)
        for (const float sample : channel)
            peak = std::max(peak, std::fabs(sample));
    return peak;
}

inline Planar constantInput(std::size_t channels, std::size_t length, float value) {
    return Planar(channels, std::vector<float>(length, value));
}

// A plug-in test with its own folder root; withPreset puts the generated "init" preset into it.
class PluginFolderTest : public testing::Test {
  protected:
    void installPreset(const std::string& name = "init") { installInitPreset(folders.root(), name); }

    FolderRootOverride folders;
};

} // namespace halvo::test

#pragma once
// The preset files of the editor script and of the plug-in's start-up preset: a system and a user
// preset folder (<base>/<subfolder>, the base being the local Application Support folder or the
// user's Documents folder unless the script names its own), listed as relative names ("Strings/"
// for a folder, "Strings/Warm" for the preset file Strings/Warm<extension>), saved, loaded,
// renamed and deleted.
//
// Paths are UTF-8 bytes; the process locale is never touched (it belongs to the whole host).
// Names come from scripts, so every name is checked before it becomes a path: absolute names,
// empty, "." and ".." components and NUL bytes are refused (only a folder's trailing "/" is
// allowed). Deleting never follows a link: a link is removed itself. GUI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Toolkit {

class SquirrelPresets {
  public:
    static constexpr int kDefaultMaxFolderDepth = 5;
    // Larger preset files load as empty and are not saved: a state text is a few hundred kilobytes,
    // and the blob's length word must never wrap.
    static constexpr std::uint64_t kMaxPresetBytes = 64ull * 1024 * 1024;

    // folder: below the base folder; base: replaces both default base folders when not empty;
    // extension without its dot (none: every file is a preset). A folder that climbs out of its base
    // (".." components, NUL) or an extension holding "/" or NUL is refused: false, and every
    // operation then fails until a valid init.
    bool init(const std::string& folder, const std::optional<std::string>& base = std::nullopt,
              const std::optional<std::string>& extension = std::nullopt);

    // The preset folder, "/" between levels and none at the end; "" when no base folder is known
    // or the configuration was refused. create makes the missing levels (0755). Throws
    // std::runtime_error("Conversion failed") for a default base folder without a UTF-8 form.
    std::string presetFolderPath(bool create, bool system) const;

    // Byte-sorted relative names, folders with a trailing "/", down to maxFolderDepth levels of
    // subfolders; empty when the folder is missing. A folder reached again through a link below
    // itself is listed but not descended into.
    std::vector<std::string> listPresets(bool system) const;

    // Makes the user folder `name` (several levels allowed); whether it is a folder afterwards.
    bool createPresetFolder(const std::string& name);

    // Writes a temporary file beside the preset and renames it over the old one, so that a failed
    // write or close answers false and keeps the old preset. Subfolders must exist.
    bool savePreset(const std::string& name, const void* bytes, std::size_t size);

    // The whole regular file; empty when missing, unreadable, not a regular file or larger than
    // kMaxPresetBytes.
    std::vector<std::uint8_t> loadPresetFile(const std::string& name, bool system) const;

    // A folder by its plain name, else a preset by its name without the extension.
    bool renamePreset(const std::string& oldName, const std::string& newName);

    // A folder with all its content, or a preset file; a link is removed itself, never followed.
    // Answers whether the removal succeeded.
    bool deletePreset(const std::string& name);

    // "" for a refused name.
    std::string presetFilePath(const std::string& name, bool system) const;

    int maxFolderDepth() const { return folderDepth; }
    void setMaxFolderDepth(int depth) { folderDepth = depth; }

    // Deletes the folder and everything in it without following links (a link named by path is
    // removed itself). 0 on success, otherwise -1 with errno from the failing call; what was removed
    // before a failure stays removed.
    static int removeFolderRecursive(const std::string& path);

    // The blob the script holds after a preset load: a u32 length word followed by the bytes. The
    // pointer is to the first byte after the length word and stays valid until the next
    // holdPresetResult or releasePresetResult, or until the store goes away.
    const std::uint8_t* holdPresetResult(const std::vector<std::uint8_t>& bytes);
    void releasePresetResult() noexcept { presetResultBuffer.reset(); }

    // A name a script may use: relative, no empty, "." or ".." component, no NUL; a single trailing
    // "/" allowed.
    static bool isAcceptableName(std::string_view name);

  private:
    std::string folderPath(const std::string& subfolder, bool create, bool system) const;
    // Folder + "/" + name, with the extension added when nothing stands at the plain path (a folder
    // is addressed by its plain name); "" for a refused name.
    std::string existingEntryPath(const std::string& folder, const std::string& name) const;
    void scanPresetFolder(int folderFd, const std::string& prefix, int depth, std::vector<std::string>& list,
                          std::vector<std::pair<std::uint64_t, std::uint64_t>>& descent) const;

    std::string presetSubfolder;
    std::string baseFolder;
    std::string presetExtension;
    int folderDepth = kDefaultMaxFolderDepth;
    std::unique_ptr<std::uint8_t[]> presetResultBuffer;
    bool configurationRefused = false;
};

} // namespace Toolkit

#pragma once
// The editor's two small JSON files, "Preferences.json" and "Clipboard.json", in the folder
// HALVO/<product> of the user's Application Support folder. Shared by every instance and editor
// of the product; the last writer wins. Main thread.

#include <nlohmann/json.hpp>

#include <string>

namespace halvo::tarrow {

class EditorFiles {
  public:
    static constexpr char kPreferencesFile[] = "Preferences.json";
    static constexpr char kClipboardFile[] = "Clipboard.json";

    // The folder as wide text; empty when the Application Support folder is unknown.
    static std::wstring folder();

    // The file's value; null when it is missing, unreadable, empty, larger than we ever write or
    // not exactly one JSON value.
    static nlohmann::json load(const std::string& fileName);

    // Serialises first, then writes a temporary file and renames it over the old one: false for
    // a value that cannot be written (text that is not UTF-8) or any failure of the folder or the
    // file, and the old file is then left whole.
    static bool save(const std::string& fileName, const nlohmann::json& value);

    // The file's text: four-space indent, members in key order, UTF-8 as it is, no newline at the
    // end. Throws nlohmann::json::type_error for text that is not UTF-8.
    static std::string serialise(const nlohmann::json& value);
};

} // namespace halvo::tarrow

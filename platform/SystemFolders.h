#pragma once
// The standard folders and path helpers, mapped onto the XDG base directories.
//
// When HALVO_FOLDER_ROOT is set, every folder lies below it instead, laid out like the two
// domains of the product's home platform:
//   user domain:  $HALVO_FOLDER_ROOT/user/Library/Application Support, .../user/Library,
//                 .../user/Documents
//   local domain: $HALVO_FOLDER_ROOT/local/Library/Application Support, .../local/Library
// Otherwise: user Application Support = $XDG_DATA_HOME (~/.local/share), user Library =
// $XDG_CONFIG_HOME (~/.config), Documents = $XDG_DOCUMENTS_DIR (~/Documents), local Application
// Support = first of $XDG_DATA_DIRS (/usr/local/share), local Library = first of
// $XDG_CONFIG_DIRS (/etc/xdg). A folder that cannot be determined is the empty text.

#include <string>

namespace Toolkit {

std::wstring systemAppDataFolder();
std::wstring userAppDataFolder();
std::wstring userDocumentsFolder();
// The Library folder of the domain followed by "/Preferences" ("/Preferences" alone when the
// Library folder is unknown).
std::wstring systemPreferencesFolder();
std::wstring userPreferencesFolder();

// Creates the folder with every missing parent; true on success or when it exists.
bool createDirectories(const std::wstring& path);

// The path as the file system stores names (UTF-8); "" for an empty path. Throws
// std::range_error for an element that is not a Unicode scalar value.
std::string fileSystemPath(const std::wstring& path);

// "/" is already the separator here: nothing to do.
void normalizePathSeparators(std::wstring& path);

} // namespace Toolkit

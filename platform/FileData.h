#pragma once
// Whole-file reads and atomic writes, as NSData offers them.

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The whole content; none when the file cannot be opened or read.
std::optional<std::vector<char>> readFileData(const std::wstring& path);

// Writes a temporary file beside the target and renames it over the target, so that readers
// see the old or the new content, never a part. False leaves the old file as it was.
bool writeFileDataAtomically(const std::wstring& path, std::span<const char> bytes);

} // namespace platform

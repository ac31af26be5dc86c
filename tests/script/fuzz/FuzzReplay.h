#pragma once

// What the replay tests of the normal trees share: the files of a seed or crash folder, and a
// deterministic mutator in the manner of libFuzzer's own (byte flips, insertions, deletions, splices
// and interesting 32-bit words), so that every tree runs the same few thousand variants in seconds.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace halvo::script::fuzz {

// The regular files directly in `folder`, sorted; none when it does not exist.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// One to eight edits of `text`; inserted characters come from `alphabet`.
inline std::string mutate(std::string text, std::mt19937& rng, const std::string& alphabet) {
    static constexpr uint32_t kWords[] = {0, 1, 0xFF, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const size_t at = text.empty() ? 0 : rng() % text.size();
        switch (rng() % 5) {
        case 0:
            if (!text.empty())
                text[at] = static_cast<char>(rng() & 0xFF);
            break;
        case 1:
            text.insert(at, 1, alphabet[rng() % alphabet.size()]);
            break;
        case 2:
            if (!text.empty())
                text.erase(at, 1 + rng() % 8);
            break;
        case 3:
            if (!text.empty())
                text.insert(at, text.substr(rng() % text.size(), 1 + rng() % 32));
            break;
        default:
            if (text.size() >= 4) {
                const uint32_t word = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
                std::memcpy(&text[std::min(at, text.size() - 4)], &word, 4);
            }
            break;
        }
    }
    return text;
}

} // namespace halvo::script::fuzz

#pragma once
// Writes a data pack in the QPack layout the reverb reads: magic "QPAD", the header size, a
// 512-byte random block, a 16-byte header IV, the header (entry count and 60-byte index entries),
// then one stream block per entry (a 16-byte prefix and the stream area, padded to 16). The key
// material (random block, IV, prefixes) is random bytes from the writer's seed: the reader keeps
// its form but computes nothing from it, and the streams are stored as they are.

#include <cstdint>
#include <string>
#include <vector>

namespace halvo::tools {

class QPackWriter {
  public:
    struct Entry {
        std::string name; // at most 4 bytes are stored
        std::uint32_t kind = 1;
        std::int32_t positionIndex = 0;
        std::int32_t angle = 0;
        float gain = 1.0f;
        std::vector<std::uint8_t> stream; // a FLAC stream
    };

    explicit QPackWriter(std::uint64_t seed = 1) : seed(seed) {}

    void add(Entry entry) { entries.push_back(std::move(entry)); }
    const std::vector<Entry>& getEntries() const { return entries; }

    // The whole pack; the same entries and seed give the same bytes.
    std::vector<std::uint8_t> write() const;

    // Where the entry with this index starts in a written pack.
    static std::size_t entryPosition(std::size_t index);

  private:
    std::uint64_t seed;
    std::vector<Entry> entries;
};

} // namespace halvo::tools

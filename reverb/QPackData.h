#pragma once
// The reader of the data pack carried inside the plug-in: the index of its recorded impulse
// responses (one FLAC stream per listening position, angle and microphone) over the constant pack
// bytes, and the per-entry onset cache that every chain build of one plug-in object shares.
// Immutable after construction except for the onset cache, which has its own lock; held as a
// shared pointer to const.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

namespace halvo::tarrow::data {

class QPackData {
  public:
#pragma pack(push, 1)
    // One index entry as stored: 60 bytes, packed; the 64-bit fields are unaligned.
    struct IndexEntry {
        char name[4];       // microphone name, NUL-terminated in a valid pack
        std::uint32_t kind; // 1: impulse response
        std::int32_t positionIndex;
        std::int32_t angle;
        std::uint8_t reserved0[16];
        std::uint32_t reserved1;
        std::uint32_t reserved2;
        float gain;           // linear
        std::uint64_t offset; // of the stream block, from the start of the pack
        std::uint64_t size;   // of the FLAC stream in bytes
    };
#pragma pack(pop)
    static_assert(sizeof(IndexEntry) == 60);

    using EntryRef = std::reference_wrapper<const IndexEntry>;

    // Reads the index over the pack, which is not copied and must outlive the object. A malformed
    // pack throws std::runtime_error with the text of the failing check.
    QPackData(const std::uint8_t* data, std::size_t size);

    QPackData(const QPackData&) = delete;
    QPackData& operator=(const QPackData&) = delete;

    // For each microphone in order, the first entry of kind 1 at this position and angle whose
    // name matches it; microphones without one are left out.
    std::vector<EntryRef> getImpulseAvailability(int positionIndex, int angle) const;
    const std::vector<std::string>& getMicrophoneNames() const {
        return microphoneNames;
    }

    // The cached onset of an entry of this pack, 0 while none is cached. Takes the shared lock.
    std::uint64_t getCachedImpulseStart(const IndexEntry& entry) const;

    const std::vector<IndexEntry>& getEntries() const {
        return entries;
    }
    const std::set<int>& getPositionIndices() const {
        return positionIndices;
    }
    const std::set<int>& getAngles() const {
        return angles;
    }
    const std::array<std::uint8_t, 512>& getRandomBlock() const {
        return randomBlock;
    }
    const std::uint8_t* getData() const {
        return data;
    }
    std::uint64_t getSize() const {
        return size;
    }

    // The entry's name up to its NUL, at most four characters.
    static std::string entryName(const IndexEntry& entry);

  private:
    friend std::uint64_t findImpulseStart(const QPackData&, const IndexEntry&, std::span<const float>);

    void readHeader();
    void buildTables();

    mutable std::shared_mutex onsetMutex;
    mutable std::map<const IndexEntry*, std::uint64_t> onsetCache;
    std::vector<IndexEntry> entries;
    std::array<std::uint8_t, 512> randomBlock{};
    std::uint64_t size = 0;
    const std::uint8_t* data = nullptr;
    std::set<int> positionIndices;
    std::set<int> angles;
    std::vector<std::string> microphoneNames;
};

} // namespace halvo::tarrow::data

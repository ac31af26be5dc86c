#pragma once
// Keyswitches that the VST 3 adapter publishes. Filled during init, read afterwards without a lock.

#include <cstdint>
#include <string>
#include <vector>

namespace Toolkit {

class KeyswitchRegistry {
  public:
    struct Keyswitch {
        std::uint32_t typeId = 0;
        std::string title;
        std::string shortTitle;
        std::uint32_t minKey = 0;
        std::uint32_t maxKey = 0;
    };

    // What the key queries answer for a position out of range: -1 as an unsigned number.
    static constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;

    void add(std::uint32_t typeId, const char* title, const char* shortTitle, std::uint32_t minKey,
             std::uint32_t maxKey);

    int count() const { return static_cast<int>(keyswitches.size()); }
    // By position; out of range: type id -1, null texts, kNoKey.
    int typeIdAt(int index) const;
    const char* titleAt(int index) const;
    const char* shortTitleAt(int index) const;
    std::uint32_t minKeyAt(int index) const;
    std::uint32_t maxKeyAt(int index) const;

  private:
    const Keyswitch* at(int index) const;

    std::vector<Keyswitch> keyswitches;
};

} // namespace Toolkit

#pragma once
// The process's typefaces by name, made once from the font bytes a script embeds.
//
// At most one instance exists: the process keeps a weak reference, every painter and editor a
// strong one, so the cache (with its typefaces) goes with the last of them and getInstance then
// starts an empty one. Used on the GUI thread; getInstance alone may be called from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Toolkit {

namespace graphics {
class Typeface;
}

class FontCache {
  public:
    static std::shared_ptr<FontCache> getInstance();

    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    bool contains(const char* name) const;
    // Copies the bytes and makes a typeface of face 0. False, storing nothing, when the name is
    // taken (the stored typeface stays, the bytes are not looked at) or the bytes are no font.
    bool add(const char* name, const void* data, std::uint32_t size);
    // Empty when no typeface has the name.
    std::shared_ptr<graphics::Typeface> get(const char* name) const;

  private:
    FontCache() = default;

    std::map<std::string, std::shared_ptr<graphics::Typeface>, std::less<>> typefaces;
};

} // namespace Toolkit

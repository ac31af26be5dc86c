#include "toolkit_multiwindow/drawing/FontCache.h"

#include "toolkit_multiwindow/graphics/Typeface.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace Toolkit {

namespace {
std::mutex instanceMutex;
std::weak_ptr<FontCache> instance;

// Typefaces made from font bytes, kept for the process: every editor embeds the same fonts again,
// and Cairo's font caches keep each typeface's face alive for a while after its cache is gone, so
// making new ones per editor would pile up tens of megabytes over a few dozen editors. A bounded
// number of distinct fonts is kept; beyond it typefaces are made per cache as before.
constexpr std::size_t kMaxSharedTypefaces = 64;

struct SharedTypeface {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<graphics::Typeface> typeface;
};

std::mutex sharedMutex;
std::multimap<std::pair<std::size_t, std::uint64_t>, SharedTypeface> shared;

std::uint64_t fingerprint(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

std::shared_ptr<graphics::Typeface> typefaceFor(const std::uint8_t* first, std::size_t size) {
    const auto key = std::make_pair(size, fingerprint(first, size));
    const std::lock_guard<std::mutex> lock(sharedMutex);
    const auto [from, to] = shared.equal_range(key);
    for (auto entry = from; entry != to; ++entry)
        if (std::equal(first, first + size, entry->second.bytes.begin()))
            return entry->second.typeface;
    // Our own copy: the script's buffer may go away once this returns.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(first, first + size);
    std::shared_ptr<graphics::Typeface> typeface = graphics::Typeface::makeFromData(bytes);
    if (typeface && shared.size() < kMaxSharedTypefaces)
        shared.emplace(key, SharedTypeface{*bytes, typeface});
    return typeface;
}
} // namespace

std::shared_ptr<FontCache> FontCache::getInstance() {
    const std::lock_guard<std::mutex> lock(instanceMutex);
    std::shared_ptr<FontCache> cache = instance.lock();
    if (!cache) {
        cache.reset(new FontCache());
        instance = cache;
    }
    return cache;
}

bool FontCache::contains(const char* name) const {
    return name != nullptr && typefaces.find(std::string_view(name)) != typefaces.end();
}

bool FontCache::add(const char* name, const void* data, std::uint32_t size) {
    if (name == nullptr || contains(name) || data == nullptr || size == 0)
        return false;
    std::shared_ptr<graphics::Typeface> typeface = typefaceFor(static_cast<const std::uint8_t*>(data), size);
    if (!typeface)
        return false;
    typefaces.emplace(name, std::move(typeface));
    return true;
}

std::shared_ptr<graphics::Typeface> FontCache::get(const char* name) const {
    if (name == nullptr)
        return {};
    const auto found = typefaces.find(std::string_view(name));
    return found != typefaces.end() ? found->second : nullptr;
}

} // namespace Toolkit

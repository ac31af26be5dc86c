#include "toolkit_multiwindow/drawing/FontCache.h"

#include "toolkit_multiwindow/graphics/Typeface.h"

#include <mutex>
#include <string_view>
#include <vector>

namespace Toolkit {

namespace {
std::mutex instanceMutex;
std::weak_ptr<FontCache> instance;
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
    const auto* first = static_cast<const std::uint8_t*>(data);
    // Our own copy: the script's buffer may go away once this returns.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(first, first + size);
    std::shared_ptr<graphics::Typeface> typeface = graphics::Typeface::makeFromData(std::move(bytes));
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

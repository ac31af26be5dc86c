#pragma once
// Named entries held by SharedPtr, with a handle count that empties the map when the last handle
// goes: the common part of the bitmap and SVG caches. Single-threaded (the GUI thread).

#include "toolkit_multiwindow/drawing/SharedPtr.h"

#include <map>
#include <string>
#include <string_view>

namespace Toolkit {

template <typename T> class SharedObjectMap {
  public:
    void addHandle() { ++handles; }
    void dropHandle() {
        if (--handles == 0)
            entries.clear();
    }
    int handleCount() const { return handles; }
    int size() const { return static_cast<int>(entries.size()); }

    // `object` may be the entry being replaced: it is copied before the entry lets go of it.
    void add(const char* name, const T& object) {
        if (name == nullptr)
            return;
        SharedPtr<T> copy(new T(object));
        entries.insert_or_assign(std::string(name), std::move(copy));
    }

    bool remove(const char* name) {
        if (name == nullptr)
            return false;
        const auto found = entries.find(std::string_view(name));
        if (found == entries.end())
            return false;
        entries.erase(found);
        return true;
    }

    bool contains(const char* name) const {
        return name != nullptr && entries.find(std::string_view(name)) != entries.end();
    }

    T* get(const char* name) const {
        if (name == nullptr)
            return nullptr;
        const auto found = entries.find(std::string_view(name));
        return found != entries.end() ? found->second.get() : nullptr;
    }

    SharedPtr<T> getShared(const char* name) const {
        if (name == nullptr)
            return {};
        const auto found = entries.find(std::string_view(name));
        return found != entries.end() ? found->second : SharedPtr<T>();
    }

  private:
    std::map<std::string, SharedPtr<T>, std::less<>> entries;
    int handles = 0;
};

} // namespace Toolkit

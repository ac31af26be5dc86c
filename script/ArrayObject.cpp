/*
 * Pushes an array's reference-counted elements onto the collector's work list, either all at once
 * or in slices. Clearing swaps the elements into a local vector that is destroyed on return.
 */
#include "script/ArrayObject.h"

#include <algorithm>

namespace halvo::script {

ArrayObject::ArrayObject(SharedState& shared, uint32_t size)
    : GcObject(shared, OT_ARRAY, true), items(shared, size) {}

size_t ArrayObject::markChildrenFrom(size_t from, size_t max, std::vector<GcObject*>& work) noexcept {
    // A max of 0 still scans one element, so every call makes progress.
    const size_t end = std::min(items.size(), from + std::max<size_t>(max, 1));
    for (size_t i = from; i < end; ++i)
        if (items[i].isRefCounted())
            work.push_back(items[i].gc());
    // Returning 0 means the slice reached the end; otherwise the result is where the next slice
    // starts.
    return end < items.size() ? end : 0;
}

void ArrayObject::markChildren(std::vector<GcObject*>& work) noexcept {
    for (const Value& v : items)
        if (v.isRefCounted())
            work.push_back(v.gc());
}

void ArrayObject::clearChildren() noexcept {
    ValueVector old(items.shared());
    old.swap(items);
}

} // namespace halvo::script

#include "script/ArrayObject.h"

namespace halvo::script {

ArrayObject::ArrayObject(SharedState& shared, uint32_t size)
    : GcObject(shared, OT_ARRAY, true), items(shared, size) {}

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

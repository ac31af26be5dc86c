#include "script/ArrayObject.h"

namespace halvo::script {

ArrayObject::ArrayObject(SharedState& shared, uint32_t size)
    : GcObject(shared, OT_ARRAY, true), items(size, EngineAllocator<Value>(shared)) {}

void ArrayObject::markChildren(std::vector<GcObject*>& work) noexcept {
    for (const Value& v : items)
        if (v.isRefCounted())
            work.push_back(v.gc());
}

void ArrayObject::clearChildren() noexcept {
    EngineVector<Value> old(items.get_allocator());
    old.swap(items);
}

} // namespace halvo::script

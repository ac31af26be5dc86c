#include "script/GeneratorObject.h"

namespace halvo::script {

GeneratorObject::GeneratorObject(SharedState& shared, ClosureObject* closure)
    : GcObject(shared, OT_GENERATOR, true), closure_(Value::object(closure)) {}

void GeneratorObject::markChildren(std::vector<GcObject*>& work) noexcept {
    work.push_back(closure_.gc());
    for (const Value& v : registers)
        if (v.isRefCounted())
            work.push_back(v.gc());
    for (const Value& v : vargs)
        if (v.isRefCounted())
            work.push_back(v.gc());
}

void GeneratorObject::clearChildren() noexcept {
    std::vector<Value> r;
    r.swap(registers);
    std::vector<Value> a;
    a.swap(vargs);
    state = State::Dead;
}

} // namespace halvo::script

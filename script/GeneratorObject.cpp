#include "script/GeneratorObject.h"

namespace halvo::script {

GeneratorObject::GeneratorObject(SharedState& shared, ClosureObject* closure)
    : GcObject(shared, OT_GENERATOR, true), registers(shared), vargs(shared), traps(shared),
      closure_(Value::object(closure)) {}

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
    EngineVector<Value> r(shared());
    r.swap(registers);
    EngineVector<Value> a(shared());
    a.swap(vargs);
    state = State::Dead;
}

} // namespace halvo::script

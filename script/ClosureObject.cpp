#include "script/ClosureObject.h"

namespace halvo::script {

ClosureObject::ClosureObject(SharedState& shared, FunctionProto* proto)
    : GcObject(shared, OT_CLOSURE, true), outers(EngineAllocator<Value>(shared)),
      defaults(EngineAllocator<Value>(shared)), proto_(Value::object(proto)) {}

ClosureObject* ClosureObject::clone() const {
    auto* c = shared().make<ClosureObject>(proto());
    c->outers = outers;
    c->defaults = defaults;
    c->env = env;
    return c;
}

void ClosureObject::markChildren(std::vector<GcObject*>& work) noexcept {
    work.push_back(proto_.gc());
    for (const Value& v : outers)
        if (v.isRefCounted())
            work.push_back(v.gc());
    for (const Value& v : defaults)
        if (v.isRefCounted())
            work.push_back(v.gc());
    if (env.isRefCounted())
        work.push_back(env.gc());
}

void ClosureObject::clearChildren() noexcept {
    EngineVector<Value> o(outers.get_allocator());
    o.swap(outers);
    EngineVector<Value> d(defaults.get_allocator());
    d.swap(defaults);
    env.reset();
}

} // namespace halvo::script

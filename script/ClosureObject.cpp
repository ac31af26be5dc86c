#include "script/ClosureObject.h"

namespace halvo::script {

ClosureObject::ClosureObject(SharedState& shared, FunctionProto* proto)
    : GcObject(shared, OT_CLOSURE, true), proto_(Value::object(proto)) {}

ClosureObject* ClosureObject::clone() const {
    auto* c = new ClosureObject(shared(), proto());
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
    std::vector<Value> o;
    o.swap(outers);
    std::vector<Value> d;
    d.swap(defaults);
    env.reset();
}

} // namespace halvo::script

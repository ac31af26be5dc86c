#include "script/NativeClosureObject.h"
#include "script/SharedState.h"

namespace halvo::script {

NativeClosureObject::NativeClosureObject(SharedState& shared, SQFUNCTION fn)
    : GcObject(shared, OT_NATIVECLOSURE, true), function(fn) {}

NativeClosureObject* NativeClosureObject::clone() const {
    auto* c = shared().make<NativeClosureObject>(function);
    c->outers = outers;
    c->paramsCheck = paramsCheck;
    c->typeMask = typeMask;
    c->name = name;
    c->env = env;
    return c;
}

void NativeClosureObject::markChildren(std::vector<GcObject*>& work) noexcept {
    for (const Value& v : outers)
        if (v.isRefCounted())
            work.push_back(v.gc());
    if (env.isRefCounted())
        work.push_back(env.gc());
}

void NativeClosureObject::clearChildren() noexcept {
    std::vector<Value> o;
    o.swap(outers);
    env.reset();
}

} // namespace halvo::script

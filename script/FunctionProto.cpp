#include "script/FunctionProto.h"

#include "script/SharedState.h"

namespace halvo::script {

FunctionProto::FunctionProto(SharedState& shared)
    : GcObject(shared, OT_FUNCPROTO, true), literals(shared), parameters(shared), outers(shared),
      locals(shared), lines(shared), defaultParams(shared), code(shared), functions(shared) {}

int32_t FunctionProto::lineOf(int32_t pc) const noexcept {
    int32_t line = lines.empty() ? 0 : lines.front().line;
    for (const LineInfo& li : lines) {
        if (li.op > pc)
            break;
        line = li.line;
    }
    return line;
}

void FunctionProto::markChildren(std::vector<GcObject*>& work) noexcept {
    auto push = [&work](const Value& v) {
        if (v.isRefCounted())
            work.push_back(v.gc());
    };
    push(sourceName);
    push(name);
    for (const Value& v : literals)
        push(v);
    for (const Value& v : parameters)
        push(v);
    for (const OuterInfo& o : outers) {
        push(o.source);
        push(o.name);
    }
    for (const LocalInfo& l : locals)
        push(l.name);
    for (const Value& v : functions)
        push(v);
}

void FunctionProto::clearChildren() noexcept {
    EngineVector<Value> lits(shared());
    lits.swap(literals);
    EngineVector<Value> fns(shared());
    fns.swap(functions);
}

} // namespace halvo::script

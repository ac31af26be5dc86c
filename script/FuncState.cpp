#include "script/FuncState.h"

#include "script/SharedState.h"

namespace halvo::script {

FuncState::FuncState(SharedState& shared, FuncState* parent, std::function<void(const char*)> error)
    : parent_(parent), error_(std::move(error)) {
    proto_ = Value::object(shared.make<FunctionProto>());
    literalIndex_ = shared.make<TableObject>();
    literalIndexValue_ = Value::object(literalIndex_);
}

int32_t FuncState::pushTarget(int32_t reg) {
    if (reg == -1) {
        reg = static_cast<int32_t>(locals_.size());
        if (reg >= kMaxRegisters)
            error_("too many locals");
        locals_.push_back(Local{Value(), nextPos()});
        if (static_cast<int32_t>(locals_.size()) > proto()->stackSize)
            proto()->stackSize = static_cast<int32_t>(locals_.size());
    }
    targets_.push_back(reg);
    return reg;
}

int32_t FuncState::popTarget() {
    const int32_t reg = targets_.back();
    targets_.pop_back();
    if (reg == static_cast<int32_t>(locals_.size()) - 1 && locals_.back().name.isNull())
        locals_.pop_back();
    return reg;
}

int32_t FuncState::topTarget() const {
    return targets_.back();
}

bool FuncState::isLocal(int32_t reg) const {
    return reg >= 0 && reg < static_cast<int32_t>(locals_.size()) &&
           !locals_[static_cast<size_t>(reg)].name.isNull();
}

void FuncState::setStackTop(int32_t n) {
    while (static_cast<int32_t>(locals_.size()) > n) {
        Local& l = locals_.back();
        if (!l.name.isNull())
            proto()->locals.push_back(FunctionProto::LocalInfo{
                l.name, static_cast<uint32_t>(locals_.size() - 1), static_cast<uint32_t>(l.start),
                static_cast<uint32_t>(nextPos() > 0 ? nextPos() - 1 : 0)});
        locals_.pop_back();
    }
}

int32_t FuncState::pushLocal(const Value& name) {
    const int32_t reg = static_cast<int32_t>(locals_.size());
    if (reg >= kMaxRegisters)
        error_("too many locals");
    locals_.push_back(Local{name, nextPos()});
    if (static_cast<int32_t>(locals_.size()) > proto()->stackSize)
        proto()->stackSize = static_cast<int32_t>(locals_.size());
    return reg;
}

int32_t FuncState::findLocal(const Value& name) const {
    for (size_t i = locals_.size(); i-- > 0;)
        if (locals_[i].name.identical(name))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t FuncState::findOuter(const Value& name) {
    auto& outers = proto()->outers;
    for (size_t i = 0; i < outers.size(); ++i)
        if (outers[i].name.identical(name))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t FuncState::addOuter(FunctionProto::OuterKind kind, const Value& source, const Value& name) {
    proto()->outers.push_back(FunctionProto::OuterInfo{kind, source, name});
    return static_cast<int32_t>(proto()->outers.size()) - 1;
}

int32_t FuncState::literal(const Value& v) {
    if (const Value* found = literalIndex_->find(v))
        return found->asInteger();
    auto& lits = proto()->literals;
    const int32_t idx = static_cast<int32_t>(lits.size());
    if (idx >= 0x3fffffff)
        error_("too many literals");
    lits.push_back(v);
    literalIndex_->newSlot(v, Value::integer(idx));
    return idx;
}

int32_t FuncState::emit(Op op, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
    Instruction i;
    i.op = op;
    i.arg0 = static_cast<uint8_t>(a0);
    i.arg1 = a1;
    i.arg2 = static_cast<uint8_t>(a2);
    i.arg3 = static_cast<uint8_t>(a3);
    proto()->code.push_back(i);
    return pos();
}

void FuncState::addLine(int32_t line) {
    if (line == lastLine_)
        return;
    lastLine_ = line;
    proto()->lines.push_back(FunctionProto::LineInfo{line, nextPos()});
}

Value FuncState::finish() {
    setStackTop(0);
    if (!proto()->generator)
        for (int32_t call : tailCalls)
            at(call).op = Op::TAILCALL;
    return proto_;
}

} // namespace halvo::script

#pragma once

// A compiled function: its instructions, literals, parameter names, free-variable sources,
// debug infos and nested functions (the record the compiled stream carries). Its parts live in the
// engine's memory, which bounds what compiled code can take.

#include "script/EngineAllocator.h"
#include "script/GcObject.h"
#include "script/Opcodes.h"
#include "script/Value.h"

#include <vector>

namespace halvo::script {

class FunctionProto final : public GcObject {
  public:
    enum class OuterKind : uint32_t { Local = 0, Symbol = 1, Outer = 2 };
    struct OuterInfo {
        OuterKind kind;
        Value source; // integer stack position or outer index, or the symbol's string
        Value name;
    };
    struct LocalInfo {
        Value name;
        uint32_t pos;
        uint32_t start;
        uint32_t end;
    };
    struct LineInfo {
        int32_t line;
        int32_t op;
    };

    explicit FunctionProto(SharedState& shared);

    Value sourceName;
    Value name;
    EngineVector<Value> literals;
    EngineVector<Value> parameters;
    EngineVector<OuterInfo> outers;
    EngineVector<LocalInfo> locals;
    EngineVector<LineInfo> lines;
    EngineVector<int32_t> defaultParams;
    EngineVector<Instruction> code;
    EngineVector<Value> functions;
    // One lookup hint per instruction (see TableObject::findHinted); made when the function first
    // runs, never saved. Half the size of the code at most, and left out of the heap figures, which
    // stay the same whether a function has run or not.
    std::vector<uint32_t> lookupHints;
    // The argument count a call passes as it stands (no defaults, no extra arguments); -1 for a
    // generator, and until the function first runs and its hints are made.
    int32_t plainArgs = -1;
    int32_t stackSize = 0;
    bool varParams = false;
    bool generator = false;

    int32_t lineOf(int32_t pc) const noexcept;

    void markChildren(std::vector<GcObject*>& work) noexcept override;
    void clearChildren() noexcept override;
};

} // namespace halvo::script

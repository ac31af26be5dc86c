#pragma once

// The compiler's state of one function being compiled: registers (named locals and temporaries
// alike), the target stack of the expression being compiled, literals, free variables, nested
// functions, debug infos and the jumps of the enclosing loops.

#include "script/FunctionProto.h"
#include "script/TableObject.h"

#include <functional>
#include <vector>

namespace halvo::script {

class FuncState {
  public:
    FuncState(SharedState& shared, FuncState* parent, std::function<void(const char*)> error);

    static constexpr int32_t kMaxRegisters = 255; // operands 0, 2 and 3 are 8 bits

    int32_t pushTarget(int32_t reg = -1);
    int32_t popTarget();
    int32_t topTarget() const;
    // The target n places below the top (0 is the top).
    int32_t targetBelow(size_t n) const { return targets_[targets_.size() - 1 - n]; }
    bool isLocal(int32_t reg) const;
    int32_t stackTop() const noexcept { return static_cast<int32_t>(locals_.size()); }
    // Drops every register above n, recording the infos of the named ones.
    void setStackTop(int32_t n);

    int32_t pushLocal(const Value& name);
    int32_t findLocal(const Value& name) const;
    int32_t findOuter(const Value& name);
    int32_t addOuter(FunctionProto::OuterKind kind, const Value& source, const Value& name);

    int32_t literal(const Value& v);
    int32_t emit(Op op, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0);
    int32_t pos() const noexcept { return static_cast<int32_t>(proto()->code.size()) - 1; }
    int32_t nextPos() const noexcept { return static_cast<int32_t>(proto()->code.size()); }
    Instruction& at(int32_t i) { return proto()->code[static_cast<size_t>(i)]; }
    // Points the jump at `i` to the next instruction.
    void patchJumpHere(int32_t i) {
        at(i).arg1 = nextPos() - i - 1;
        lastJumpTarget_ = nextPos();
    }
    // A jump to the next instruction is pending: peephole rewrites must not merge across it.
    bool isJumpTarget(int32_t pos) const noexcept { return lastJumpTarget_ == pos; }
    void markJumpTarget(int32_t pos) noexcept { lastJumpTarget_ = pos; }
    void addLine(int32_t line);

    FunctionProto* proto() const noexcept { return proto_.as<FunctionProto>(); }
    FuncState* parent() const noexcept { return parent_; }
    Value finish();

    // Loop bookkeeping: break and continue jumps to patch, and the trap depth at the loop.
    struct Loop {
        std::vector<int32_t> breaks;
        std::vector<int32_t> continues;
        int32_t traps;
        int32_t stackTop;
        bool isSwitch;
    };
    std::vector<Loop> loops;
    int32_t traps = 0;
    // Calls whose result is returned at once; finish() makes them tail calls unless the function
    // turned out to be a generator (its frame belongs to the generator object).
    std::vector<int32_t> tailCalls;

  private:
    struct Local {
        Value name; // null for a temporary
        int32_t start;
    };

    FuncState* parent_;
    std::function<void(const char*)> error_;
    Value proto_;
    std::vector<Local> locals_;
    std::vector<int32_t> targets_;
    TableObject* literalIndex_;
    Value literalIndexValue_;
    int32_t lastLine_ = -1;
    int32_t lastJumpTarget_ = -1;
};

} // namespace halvo::script

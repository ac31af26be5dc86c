#include "script/Compiler.h"

#include "script/ClassObject.h"
#include "script/SharedState.h"
#include "script/StringObject.h"
#include "script/UserDataObject.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace halvo::script {

namespace {

// Bounds the native recursion that nested expressions and statements drive.
class NestingGuard {
  public:
    NestingGuard(int32_t& depth, int32_t limit, const std::function<void()>& onOverflow) : depth_(depth) {
        if (++depth_ > limit)
            onOverflow();
    }
    ~NestingGuard() { --depth_; }

  private:
    int32_t& depth_;
};

} // namespace

Compiler::Compiler(SharedState& shared, SQLEXREADFUNC read, SQUserPointer up, const char* sourceName)
    : shared_(shared), lexer_(read, up,
                              [this](const std::string& name) {
                                  sourceName_ = name;
                                  sourceNameValue_ = str(name);
                              }),
      sourceName_(sourceName != nullptr ? sourceName : "") {}

void Compiler::error(const std::string& message) {
    throw CompileError{message};
}

Value Compiler::str(const std::string& s) {
    return shared_.string(std::string_view(s));
}

void Compiler::lex() {
    token_ = lexer_.lex();
}

void Compiler::expect(int32_t token) {
    if (token_ != token) {
        if (token == TK_IDENTIFIER)
            error("expected 'IDENTIFIER'");
        if (token == TK_STRING_LITERAL)
            error("expected 'STRING_LITERAL'");
        if (token == TK_INTEGER)
            error("expected 'INTEGER'");
        if (token > 255) {
            const char* text = Lexer::tokenText(token);
            error(std::string("expected '") + (text != nullptr ? text : "?") + "'");
        }
        error(std::string("expected '") + static_cast<char>(token) + "'");
    }
    lex();
}

Value Compiler::expectIdentifier() {
    if (token_ != TK_IDENTIFIER && token_ != TK_CONSTRUCTOR)
        expect(TK_IDENTIFIER);
    Value v = token_ == TK_CONSTRUCTOR ? str("constructor") : str(lexer_.svalue);
    lex();
    return v;
}

bool Compiler::isEndOfStatement() const {
    return lexer_.prevToken() == '\n' || token_ == 0 || token_ == '}' || token_ == ';';
}

void Compiler::optionalSemicolon() {
    if (token_ == ';') {
        lex();
        return;
    }
    if (!isEndOfStatement())
        error("end of statement expected (; or lf)");
}

bool Compiler::compile(Value& out) {
    try {
        sourceNameValue_ = str(sourceName_);
        root_ = std::make_unique<FuncState>(shared_, nullptr, [this](const char* m) { error(m); });
        fs_ = root_.get();
        fs_->proto()->name = str("main");
        fs_->proto()->sourceName = sourceNameValue_;
        fs_->pushLocal(str("this"));
        fs_->proto()->parameters.push_back(str("this"));
        fs_->proto()->varParams = true;
        lex();
        while (token_ != 0)
            subStatement();
        fs_->emit(Op::RETURN, kNoTarget);
        out = fs_->finish();
        return true;
    } catch (const CompileError& e) {
        errorMessage = e.message;
        errorSource = sourceName_;
        errorLine = lexer_.currentLine();
        // The column of the last character read: the end of the token in error.
        errorColumn = std::max(1, lexer_.currentColumn() - 1);
        return false;
    }
}

void Compiler::statements() {
    while (token_ != '}' && token_ != TK_DEFAULT && token_ != TK_CASE) {
        if (token_ == 0)
            error("expected '}'");
        endStatement(statement());
    }
}

void Compiler::block() {
    expect('{');
    const int32_t top = fs_->stackTop();
    statements();
    fs_->setStackTop(top);
    expect('}');
}

void Compiler::subStatement() {
    endStatement(statement());
}

// A statement ending in a block needs no ';'. One ending in an expression takes its ';' even after
// the '}' of a table, function or class literal, so that an else or while can follow.
void Compiler::endStatement(bool endsInExpression) {
    const int32_t prev = lexer_.prevToken();
    if (prev == ';')
        return;
    if (prev != '}')
        optionalSemicolon();
    else if (endsInExpression && token_ == ';')
        lex();
}

bool Compiler::statement() {
    NestingGuard guard(nesting_, kMaxNesting, [this] { error("nesting too deep"); });
    fs_->addLine(lexer_.lastTokenLine());
    if (shared_.debugInfo)
        fs_->emit(Op::LINE, 0, lexer_.lastTokenLine());
    switch (token_) {
    case ';':
        lex();
        break;
    case TK_IF:
        ifStatement();
        break;
    case TK_WHILE:
        whileStatement();
        break;
    case TK_DO:
        doWhileStatement();
        break;
    case TK_FOR:
        forStatement();
        break;
    case TK_FOREACH:
        foreachStatement();
        break;
    case TK_SWITCH:
        switchStatement();
        break;
    case TK_LOCAL:
        localDeclaration();
        return true;
    case TK_RETURN:
        returnOrYield(false);
        return true;
    case TK_YIELD:
        returnOrYield(true);
        return true;
    case TK_BREAK:
        breakOrContinue(true);
        break;
    case TK_CONTINUE:
        breakOrContinue(false);
        break;
    case TK_FUNCTION:
        functionStatement();
        break;
    case TK_CLASS:
        classStatement();
        break;
    case TK_ENUM:
        enumStatement();
        break;
    case '{':
        block();
        break;
    case TK_TRY:
        tryStatement();
        break;
    case TK_THROW:
        lex();
        commaExpr();
        fs_->emit(Op::THROW, fs_->popTarget());
        return true;
    case TK_CONST:
        constStatement();
        break;
    default:
        commaExpr();
        discardValue();
        return true;
    }
    return false;
}

void Compiler::localDeclaration() {
    lex();
    if (token_ == TK_FUNCTION) {
        lex();
        Value name = expectIdentifier();
        expect('(');
        createFunction(name);
        fs_->emit(Op::CLOSURE, fs_->pushTarget(), static_cast<int32_t>(fs_->proto()->functions.size()) - 1);
        fs_->popTarget();
        fs_->pushLocal(name);
        return;
    }
    do {
        Value name = expectIdentifier();
        if (token_ == '=') {
            lex();
            expression();
            const int32_t src = fs_->popTarget();
            const int32_t dst = fs_->pushLocal(name);
            if (src != dst)
                fs_->emit(Op::MOVE, dst, src);
        } else {
            fs_->emit(Op::LOADNULLS, fs_->pushLocal(name), 1);
        }
        if (token_ != ',')
            break;
        lex();
    } while (true);
}

void Compiler::ifStatement() {
    lex();
    expect('(');
    commaExpr();
    expect(')');
    const int32_t jz = emitJumpIfFalse();
    const int32_t top = fs_->stackTop();
    subStatement();
    fs_->setStackTop(top);
    if (token_ == TK_ELSE) {
        const int32_t jmp = fs_->emit(Op::JMP);
        fs_->patchJumpHere(jz);
        lex();
        subStatement();
        fs_->setStackTop(top);
        fs_->patchJumpHere(jmp);
    } else {
        fs_->patchJumpHere(jz);
    }
}

void Compiler::beginLoop(bool isSwitch) {
    fs_->loops.push_back(FuncState::Loop{{}, {}, fs_->traps, fs_->stackTop(), isSwitch});
}

void Compiler::endLoop(int32_t continueTarget) {
    FuncState::Loop loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    for (int32_t b : loop.breaks)
        fs_->patchJumpHere(b);
    for (int32_t c : loop.continues)
        fs_->at(c).arg1 = continueTarget - c - 1;
}

void Compiler::whileStatement() {
    lex();
    const int32_t start = fs_->nextPos();
    expect('(');
    commaExpr();
    expect(')');
    const int32_t jz = emitJumpIfFalse();
    beginLoop(false);
    const int32_t top = fs_->stackTop();
    subStatement();
    fs_->setStackTop(top);
    const int32_t back = fs_->emit(Op::JMP);
    fs_->at(back).arg1 = start - back - 1;
    fs_->patchJumpHere(jz);
    endLoop(start);
}

void Compiler::doWhileStatement() {
    lex();
    const int32_t start = fs_->nextPos();
    beginLoop(false);
    const int32_t top = fs_->stackTop();
    subStatement();
    fs_->setStackTop(top);
    expect(TK_WHILE);
    const int32_t cond = fs_->nextPos();
    expect('(');
    commaExpr();
    expect(')');
    const int32_t jnz = fs_->emit(Op::JNZ, fs_->popTarget());
    fs_->at(jnz).arg1 = start - jnz - 1;
    endLoop(cond);
}

void Compiler::forStatement() {
    lex();
    const int32_t top = fs_->stackTop();
    expect('(');
    if (token_ == TK_LOCAL)
        localDeclaration();
    else if (token_ != ';') {
        commaExpr();
        fs_->popTarget();
    }
    expect(';');
    const int32_t condStart = fs_->nextPos();
    int32_t jz = -1;
    if (token_ != ';') {
        commaExpr();
        jz = emitJumpIfFalse();
    }
    expect(';');
    // The increment is compiled now and moved after the body.
    const int32_t incStart = fs_->nextPos();
    fs_->markJumpTarget(incStart);
    if (token_ != ')') {
        commaExpr();
        discardValue();
    }
    expect(')');
    auto& code = fs_->proto()->code;
    std::vector<Instruction> inc(code.begin() + incStart, code.end());
    code.resize(static_cast<size_t>(incStart));
    auto& lines = fs_->proto()->lines;
    while (!lines.empty() && lines.back().op >= incStart)
        lines.pop_back();
    // With a condition the loop jumps back to it, not to the body: the body's first instruction may
    // merge with the ones after it again.
    if (jz >= 0)
        fs_->markJumpTarget(-1);
    beginLoop(false);
    const int32_t bodyTop = fs_->stackTop();
    subStatement();
    fs_->setStackTop(bodyTop);
    const int32_t continueTarget = fs_->nextPos();
    const Op test = jz >= 0 ? fs_->at(jz).op : Op::JMP;
    const bool oneTest = jz == condStart && incStart == condStart + 1;
    // `i++` or `i--` and a test of i against a constant: one instruction steps and tests.
    if (oneTest && test == Op::JCMPK && inc.size() == 1 && inc[0].op == Op::INC &&
        (inc[0].arg1 == 1 || inc[0].arg1 == -1) && inc[0].arg0 == inc[0].arg2 &&
        inc[0].arg0 == fs_->at(jz).arg2) {
        fs_->addLine(fs_->proto()->lineOf(condStart));
        Instruction step = fs_->at(jz);
        step.op = Op::STEPJCMPK;
        const bool down = (inc[0].arg1 == -1) != (inc[0].arg3 != 0);
        step.arg0 = static_cast<uint8_t>(step.arg0 | (down ? kStepDown : 0));
        step.arg1 = incStart - fs_->nextPos() - 1;
        code.push_back(step);
        fs_->patchJumpHere(jz);
        endLoop(continueTarget);
        fs_->setStackTop(top);
        return;
    }
    for (const Instruction& i : inc)
        code.push_back(i);
    if (oneTest && (test == Op::JCMP || test == Op::JCMPK)) {
        // A one-instruction condition is repeated at the bottom, jumping back while it holds: one
        // dispatch per iteration instead of a jump and the test. It reports the condition's line.
        fs_->addLine(fs_->proto()->lineOf(condStart));
        Instruction again = fs_->at(jz);
        again.arg0 = static_cast<uint8_t>(again.arg0 | kJcmpWhenTrue);
        const int32_t pos = fs_->nextPos();
        again.arg1 = incStart - pos - 1;
        code.push_back(again);
    } else {
        const int32_t back = fs_->emit(Op::JMP);
        fs_->at(back).arg1 = condStart - back - 1;
    }
    if (jz >= 0)
        fs_->patchJumpHere(jz);
    endLoop(continueTarget);
    fs_->setStackTop(top);
}

void Compiler::foreachStatement() {
    lex();
    expect('(');
    Value first = expectIdentifier();
    Value keyName;
    Value valName = first;
    if (token_ == ',') {
        lex();
        keyName = first;
        valName = expectIdentifier();
    }
    expect(TK_IN);
    const int32_t top = fs_->stackTop();
    commaExpr();
    expect(')');
    const int32_t containerSrc = fs_->popTarget();
    const int32_t container = fs_->pushLocal(str("@container@"));
    if (containerSrc != container)
        fs_->emit(Op::MOVE, container, containerSrc);
    const int32_t keyReg = fs_->pushLocal(keyName.isNull() ? str("@index@") : keyName);
    fs_->pushLocal(valName);
    fs_->pushLocal(str("@iterator@"));
    fs_->emit(Op::LOADNULLS, keyReg, 3);
    const int32_t loop = fs_->emit(Op::FOREACH, container, 0, keyReg);
    beginLoop(false);
    const int32_t bodyTop = fs_->stackTop();
    subStatement();
    fs_->setStackTop(bodyTop);
    const int32_t back = fs_->emit(Op::JMP);
    fs_->at(back).arg1 = loop - back - 1;
    fs_->patchJumpHere(loop);
    endLoop(loop);
    fs_->setStackTop(top);
}

void Compiler::switchStatement() {
    lex();
    expect('(');
    commaExpr();
    expect(')');
    expect('{');
    const int32_t subject = fs_->topTarget();
    beginLoop(true);
    int32_t pendingFallthrough = -1;
    int32_t pendingSkip = -1;
    const int32_t top = fs_->stackTop();
    while (token_ == TK_CASE) {
        lex();
        if (pendingSkip >= 0)
            fs_->patchJumpHere(pendingSkip);
        expression();
        expect(':');
        const int32_t value = fs_->popTarget();
        const int32_t cond = fs_->pushTarget();
        fs_->emit(Op::EQ, cond, value, subject);
        fs_->popTarget();
        pendingSkip = fs_->emit(Op::JZ, cond);
        if (pendingFallthrough >= 0)
            fs_->patchJumpHere(pendingFallthrough);
        statements();
        fs_->setStackTop(top);
        pendingFallthrough = fs_->emit(Op::JMP);
    }
    if (pendingSkip >= 0)
        fs_->patchJumpHere(pendingSkip);
    if (pendingFallthrough >= 0)
        fs_->patchJumpHere(pendingFallthrough);
    if (token_ == TK_DEFAULT) {
        lex();
        expect(':');
        statements();
        fs_->setStackTop(top);
    }
    expect('}');
    fs_->popTarget();
    FuncState::Loop loop = std::move(fs_->loops.back());
    fs_->loops.pop_back();
    for (int32_t b : loop.breaks)
        fs_->patchJumpHere(b);
    if (!loop.continues.empty()) {
        // A continue inside a switch belongs to the enclosing loop.
        if (fs_->loops.empty())
            error("'continue' has to be in a loop block");
        for (int32_t c : loop.continues)
            fs_->loops.back().continues.push_back(c);
    }
}

void Compiler::breakOrContinue(bool isBreak) {
    if (fs_->loops.empty())
        error(isBreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
    lex();
    size_t idx = fs_->loops.size() - 1;
    if (!isBreak) {
        while (fs_->loops[idx].isSwitch) {
            if (idx == 0)
                error("'continue' has to be in a loop block");
            --idx;
        }
    }
    FuncState::Loop& loop = fs_->loops[idx];
    if (fs_->traps > loop.traps)
        fs_->emit(Op::POPTRAP, 0, fs_->traps - loop.traps);
    const int32_t j = fs_->emit(Op::JMP);
    if (isBreak)
        fs_->loops.back().breaks.push_back(j);
    else
        fs_->loops.back().continues.push_back(j);
}

void Compiler::returnOrYield(bool isYield) {
    lex();
    if (isYield)
        fs_->proto()->generator = true;
    if (!isEndOfStatement()) {
        const int32_t start = fs_->nextPos();
        commaExpr();
        const int32_t r = fs_->popTarget();
        if (!isYield && fs_->traps > 0)
            fs_->emit(Op::POPTRAP, 0, fs_->traps);
        // `return f(...)` outside any try, with no jump landing between the call and the return, may
        // replace the running frame (decided once the function is known not to be a generator).
        const int32_t last = fs_->pos();
        if (!isYield && fs_->traps == 0 && last >= start && !fs_->isJumpTarget(fs_->nextPos()) &&
            fs_->at(last).op == Op::CALL && fs_->at(last).arg0 == r)
            fs_->tailCalls.push_back(last);
        fs_->emit(isYield ? Op::YIELD : Op::RETURN, 1, r);
    } else {
        if (!isYield && fs_->traps > 0)
            fs_->emit(Op::POPTRAP, 0, fs_->traps);
        fs_->emit(isYield ? Op::YIELD : Op::RETURN, kNoTarget);
    }
}

void Compiler::functionStatement() {
    lex();
    Value name = expectIdentifier();
    // function a.b.c() or a::b(): walk the path; the last name becomes the new slot.
    fs_->pushTarget(0);
    fs_->emit(Op::LOAD, fs_->pushTarget(), fs_->literal(name));
    bool first = true;
    while (token_ == '.' || token_ == TK_DOUBLE_COLON) {
        lex();
        const int32_t key = fs_->popTarget();
        const int32_t obj = fs_->popTarget();
        fs_->emit(Op::GET, fs_->pushTarget(), key, obj, first ? 1 : 0);
        first = false;
        name = expectIdentifier();
        fs_->emit(Op::LOAD, fs_->pushTarget(), fs_->literal(name));
    }
    expect('(');
    createFunction(name);
    fs_->emit(Op::CLOSURE, fs_->pushTarget(), static_cast<int32_t>(fs_->proto()->functions.size()) - 1);
    const int32_t val = fs_->popTarget();
    const int32_t key = fs_->popTarget();
    const int32_t obj = fs_->popTarget();
    fs_->emit(Op::NEWSLOT, kNoTarget, obj, key, val);
}

void Compiler::classStatement() {
    lex();
    es_ = ExpState{};
    es_.classOrDelete = true;
    prefixed();
    if (es_.deref == kFieldK)
        fieldToRegisters();
    if (es_.deref != kField)
        error("invalid class name");
    es_ = ExpState{};
    classExpression();
    const int32_t val = fs_->popTarget();
    const int32_t key = fs_->popTarget();
    const int32_t obj = fs_->popTarget();
    fs_->emit(Op::NEWSLOT, kNoTarget, obj, key, val);
}

void Compiler::tryStatement() {
    lex();
    const int32_t trap = fs_->emit(Op::PUSHTRAP, 0);
    ++fs_->traps;
    const int32_t top = fs_->stackTop();
    subStatement();
    fs_->setStackTop(top);
    --fs_->traps;
    fs_->emit(Op::POPTRAP, 0, 1);
    const int32_t jmp = fs_->emit(Op::JMP);
    fs_->patchJumpHere(trap);
    expect(TK_CATCH);
    expect('(');
    Value name = expectIdentifier();
    expect(')');
    const int32_t reg = fs_->pushLocal(name);
    fs_->at(trap).arg0 = static_cast<uint8_t>(reg);
    subStatement();
    fs_->setStackTop(top);
    fs_->patchJumpHere(jmp);
}

Value Compiler::scalarConstant() {
    Value v;
    switch (token_) {
    case TK_INTEGER:
        v = Value::integer(lexer_.nvalue);
        break;
    case TK_FLOAT:
        v = Value::floating(lexer_.fvalue);
        break;
    case TK_STRING_LITERAL:
        v = str(lexer_.svalue);
        break;
    case '-':
        lex();
        if (token_ == TK_INTEGER)
            v = Value::integer(static_cast<SQInteger>(0u - static_cast<uint32_t>(lexer_.nvalue)));
        else if (token_ == TK_FLOAT)
            v = Value::floating(-lexer_.fvalue);
        else
            error("scalar expected : integer,float");
        break;
    default:
        error("scalar expected : integer,float or string");
    }
    lex();
    return v;
}

void Compiler::constStatement() {
    lex();
    Value name = expectIdentifier();
    expect('=');
    Value v = scalarConstant();
    optionalSemicolon();
    shared_.consts.as<TableObject>()->newSlot(name, v);
}

void Compiler::enumStatement() {
    lex();
    Value name = expectIdentifier();
    Value table = Value::object(shared_.make<TableObject>());
    expect('{');
    SQInteger next = 0;
    while (token_ != '}') {
        Value key = expectIdentifier();
        Value v;
        if (token_ == '=') {
            lex();
            v = scalarConstant();
        } else {
            v = Value::integer(next);
        }
        if (v.isInteger())
            next = static_cast<SQInteger>(static_cast<uint32_t>(v.asInteger()) + 1u);
        table.as<TableObject>()->newSlot(key, v);
        if (token_ == ',')
            lex();
    }
    lex();
    shared_.consts.as<TableObject>()->newSlot(name, table);
}

void Compiler::commaExpr() {
    for (expression(); token_ == ',';) {
        fs_->popTarget();
        lex();
        expression();
    }
}

void Compiler::expression() {
    NestingGuard guard(nesting_, kMaxNesting, [this] { error("expression too complex"); });
    const ExpState saved = es_;
    es_ = ExpState{};
    logical(TK_OR);
    switch (token_) {
    case '=':
    case TK_NEWSLOT:
    case TK_PLUSEQ:
    case TK_MINUSEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MODEQ: {
        const int32_t op = token_;
        if (es_.deref == kFieldK)
            fieldToRegisters();
        const int32_t ds = es_.deref;
        if (ds == kNoDeref)
            error("can't assign expression");
        if (ds == 0 && op != TK_NEWSLOT)
            error("can't assign expression");
        lex();
        expression();
        if (op == TK_NEWSLOT) {
            if (ds != kField)
                error("can't 'create' a local slot");
            const int32_t val = fs_->popTarget();
            const int32_t key = fs_->popTarget();
            const int32_t obj = fs_->popTarget();
            const int32_t dst = fs_->pushTarget();
            fs_->emit(Op::NEWSLOT, dst, obj, key, val);
        } else if (op == '=') {
            if (ds == kField) {
                const int32_t val = fs_->popTarget();
                const int32_t key = fs_->popTarget();
                const int32_t obj = fs_->popTarget();
                const int32_t dst = fs_->pushTarget();
                fs_->emit(Op::SET, dst, obj, key, val);
            } else {
                const int32_t src = fs_->popTarget();
                const int32_t dst = fs_->topTarget();
                if (!retargetLast(src, dst))
                    fs_->emit(Op::MOVE, dst, src);
            }
        } else {
            compoundAssign(op);
        }
        break;
    }
    case '?': {
        lex();
        const int32_t jz = fs_->emit(Op::JZ, fs_->popTarget());
        const int32_t trg = fs_->pushTarget();
        expression();
        const int32_t first = fs_->popTarget();
        if (first != trg)
            fs_->emit(Op::MOVE, trg, first);
        const int32_t jmp = fs_->emit(Op::JMP);
        fs_->patchJumpHere(jz);
        expect(':');
        expression();
        const int32_t second = fs_->popTarget();
        if (second != trg)
            fs_->emit(Op::MOVE, trg, second);
        fs_->patchJumpHere(jmp);
        break;
    }
    default:
        break;
    }
    es_ = saved;
}

// `local = a op b`: the instruction that just computed the value into a temporary writes the local
// itself, saving the copy. Only instructions that read all their operands before writing qualify.
bool Compiler::retargetLast(int32_t src, int32_t dst) {
    auto& code = fs_->proto()->code;
    const int32_t n = static_cast<int32_t>(code.size());
    if (n < 1 || fs_->isJumpTarget(n) || fs_->isLocal(src))
        return false;
    Instruction& last = code.back();
    if (last.arg0 != src)
        return false;
    switch (last.op) {
    case Op::ADD:
    case Op::SUB:
    case Op::MUL:
    case Op::DIV:
    case Op::MOD:
    case Op::BITAND:
    case Op::BITOR:
    case Op::BITXOR:
    case Op::SHL:
    case Op::SHR:
    case Op::USHR:
    case Op::INC:
    case Op::ARITHK:
    case Op::LOADINT:
    case Op::LOADFLOAT:
    case Op::LOAD:
    case Op::GET:
    case Op::GETK:
    case Op::NOT:
    case Op::NEG:
    case Op::BWNOT:
        last.arg0 = static_cast<uint8_t>(dst);
        return true;
    default:
        return false;
    }
}

void Compiler::compoundAssign(int32_t token) {
    Op op = Op::ADD;
    switch (token) {
    case TK_MINUSEQ:
        op = Op::SUB;
        break;
    case TK_MULEQ:
        op = Op::MUL;
        break;
    case TK_DIVEQ:
        op = Op::DIV;
        break;
    case TK_MODEQ:
        op = Op::MOD;
        break;
    default:
        break;
    }
    if (es_.deref == kField) {
        // targets: object, key, value
        const int32_t v = fs_->targetBelow(0);
        const int32_t k = fs_->targetBelow(1);
        const int32_t o = fs_->targetBelow(2);
        const int32_t t = fs_->pushTarget();
        fs_->emit(Op::GET, t, k, o);
        fs_->emit(op, t, t, v);
        fs_->emit(Op::SET, t, o, k, t);
        for (int i = 0; i < 4; ++i)
            fs_->popTarget();
        const int32_t dst = fs_->pushTarget();
        if (dst != t)
            fs_->emit(Op::MOVE, dst, t);
    } else {
        const int32_t val = fs_->popTarget();
        const int32_t local = fs_->topTarget();
        fs_->emit(op, local, local, val);
    }
}

// `a || b` and `a && b`: the right side is evaluated only when the left does not decide, and the
// result is whichever side decided.
void Compiler::logical(int32_t token) {
    if (token == TK_OR)
        logical(TK_AND);
    else
        binaryLevel(0);
    while (token_ == token) {
        const int32_t first = fs_->popTarget();
        const int32_t trg = fs_->pushTarget();
        const int32_t jpos = fs_->emit(token == TK_OR ? Op::OR : Op::AND, trg, 0, first);
        lex();
        logical(token);
        const int32_t second = fs_->popTarget();
        if (second != trg)
            fs_->emit(Op::MOVE, trg, second);
        fs_->patchJumpHere(jpos);
    }
}

void Compiler::binary(Op op, int32_t operandLevel) {
    lex();
    binaryLevel(operandLevel);
    const int32_t rhs = fs_->popTarget();
    // x + k and x - k with a small integer constant: one instruction with an immediate operand.
    auto& code = fs_->proto()->code;
    const int32_t n = static_cast<int32_t>(code.size());
    if ((op == Op::ADD || op == Op::SUB) && n >= 1 && code.back().op == Op::LOADINT &&
        code.back().arg0 == rhs && !fs_->isLocal(rhs) && !fs_->isJumpTarget(n) && !fs_->isJumpTarget(n - 1) &&
        code.back().arg1 > -(1 << 24) && code.back().arg1 < (1 << 24)) {
        const int32_t k = code.back().arg1;
        code.pop_back();
        const int32_t lhs = fs_->popTarget();
        fs_->emit(Op::INC, fs_->pushTarget(), k, lhs, op == Op::SUB ? 1 : 0);
        return;
    }
    // Arithmetic and bitwise operators with a constant right operand: one instruction carrying it.
    const bool arithmetic = op >= Op::ADD && op <= Op::USHR;
    if (arithmetic && n >= 1 &&
        (code.back().op == Op::LOADINT || (code.back().op == Op::LOADFLOAT && op <= Op::MOD)) &&
        code.back().arg0 == rhs && !fs_->isLocal(rhs) && !fs_->isJumpTarget(n) && !fs_->isJumpTarget(n - 1)) {
        const int32_t k = code.back().arg1;
        const uint8_t kind = static_cast<uint8_t>(static_cast<uint8_t>(op) |
                                                  (code.back().op == Op::LOADFLOAT ? kArithKFloat : 0));
        code.pop_back();
        const int32_t lhs = fs_->popTarget();
        fs_->emit(Op::ARITHK, fs_->pushTarget(), k, lhs, kind);
        return;
    }
    const int32_t lhs = fs_->popTarget();
    fs_->emit(op, fs_->pushTarget(), lhs, rhs);
}

namespace {
struct BinaryOperator {
    int32_t token;
    Op op;
};
struct BinaryLevel {
    BinaryOperator ops[5];
    int32_t count;
};
// The binary operators by precedence, loosest first; the operands of each level are expressions of
// the next one, and of the last level prefixed expressions. `in` sits with the comparisons.
constexpr BinaryLevel kBinaryLevels[] = {
    {{{'|', Op::BITOR}}, 1},
    {{{'^', Op::BITXOR}}, 1},
    {{{'&', Op::BITAND}}, 1},
    {{{TK_EQ, Op::EQ}, {TK_NE, Op::NE}}, 2},
    {{{'<', Op::LT}, {'>', Op::GT}, {TK_LE, Op::LE}, {TK_GE, Op::GE}, {TK_INSTANCEOF, Op::INSTANCEOF}}, 5},
    {{{TK_SHIFTL, Op::SHL}, {TK_SHIFTR, Op::SHR}, {TK_USHIFTR, Op::USHR}}, 3},
    {{{'+', Op::ADD}, {'-', Op::SUB}}, 2},
    {{{'*', Op::MUL}, {'/', Op::DIV}, {'%', Op::MOD}}, 3},
};
constexpr int32_t kBinaryLevelCount = static_cast<int32_t>(sizeof(kBinaryLevels) / sizeof(kBinaryLevels[0]));
constexpr int32_t kCompareLevel = 4;
} // namespace

void Compiler::binaryLevel(int32_t level) {
    if (level == kBinaryLevelCount) {
        prefixed();
        return;
    }
    binaryLevel(level + 1);
    for (;;) {
        if (level == kCompareLevel && token_ == TK_IN) {
            // key in container
            lex();
            binaryLevel(level + 1);
            const int32_t container = fs_->popTarget();
            const int32_t key = fs_->popTarget();
            fs_->emit(Op::EXISTS, fs_->pushTarget(), key, container);
            continue;
        }
        const BinaryLevel& ops = kBinaryLevels[level];
        const BinaryOperator* const end = ops.ops + ops.count;
        const BinaryOperator* it =
            std::find_if(ops.ops, end, [&](const BinaryOperator& o) { return o.token == token_; });
        if (it == end)
            return;
        binary(it->op, level + 1);
    }
}

bool Compiler::needGet() const {
    switch (token_) {
    case '=':
    case '(':
    case TK_NEWSLOT:
    case TK_PLUSPLUS:
    case TK_MINUSMINUS:
    case TK_PLUSEQ:
    case TK_MINUSEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MODEQ:
        return false;
    default:
        break;
    }
    return !es_.classOrDelete || token_ == '.' || token_ == '[';
}

// Turns a pending object/literal-key reference into object and key registers.
void Compiler::fieldToRegisters() {
    if (es_.deref != kFieldK)
        return;
    fs_->emit(Op::LOAD, fs_->pushTarget(), es_.keyLiteral);
    es_.deref = kField;
}

void Compiler::emitGet() {
    if (es_.deref == kFieldK) {
        const int32_t obj = fs_->popTarget();
        fs_->emit(Op::GETK, fs_->pushTarget(), es_.keyLiteral | (es_.identifier ? kIdentifierLookup : 0),
                  obj);
    } else {
        const int32_t key = fs_->popTarget();
        const int32_t obj = fs_->popTarget();
        fs_->emit(Op::GET, fs_->pushTarget(), key, obj);
    }
    es_.deref = kNoDeref;
    es_.identifier = false;
}

void Compiler::derefField() {
    if (es_.deref == kField || es_.deref == kFieldK)
        emitGet();
}

void Compiler::moveIfLocal() {
    const int32_t top = fs_->topTarget();
    if (fs_->isLocal(top) || top == 0) {
        fs_->popTarget();
        fs_->emit(Op::MOVE, fs_->pushTarget(), top);
    }
}

void Compiler::emitLoadInt(int32_t reg, SQInteger i) {
    fs_->emit(Op::LOADINT, reg, i);
}

void Compiler::prefixed() {
    factor();
    for (;;) {
        switch (token_) {
        case '.': {
            derefField();
            lex();
            if (token_ == TK_PARENT) {
                lex();
                const int32_t src = fs_->popTarget();
                fs_->emit(Op::GETPARENT, fs_->pushTarget(), src);
                es_.deref = kNoDeref;
                break;
            }
            Value key = expectIdentifier();
            es_.deref = kFieldK;
            es_.keyLiteral = fs_->literal(key);
            es_.identifier = false;
            if (needGet())
                emitGet();
            break;
        }
        case '[': {
            if (lexer_.prevToken() == '\n')
                error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
            derefField();
            lex();
            const ExpState saved = es_;
            expression();
            es_ = saved;
            expect(']');
            es_.deref = kField;
            es_.identifier = false;
            if (needGet())
                emitGet();
            break;
        }
        case TK_PLUSPLUS:
        case TK_MINUSMINUS: {
            if (isEndOfStatement())
                return;
            const int32_t delta = token_ == TK_PLUSPLUS ? 1 : -1;
            lex();
            increment(false, delta);
            break;
        }
        case '(':
            call();
            break;
        default:
            return;
        }
    }
}

void Compiler::increment(bool prefix, int32_t delta) {
    if (es_.deref == kFieldK)
        fieldToRegisters();
    if (es_.deref == kField) {
        const int32_t k = fs_->targetBelow(0);
        const int32_t o = fs_->targetBelow(1);
        const int32_t old = fs_->pushTarget();
        fs_->emit(Op::GET, old, k, o);
        const int32_t nv = fs_->pushTarget();
        fs_->emit(Op::INC, nv, delta, old);
        fs_->emit(Op::SET, kNoTarget, o, k, nv);
        const int32_t result = prefix ? nv : old;
        for (int n = 0; n < 4; ++n)
            fs_->popTarget();
        const int32_t dst = fs_->pushTarget();
        if (dst != result)
            fs_->emit(Op::MOVE, dst, result);
    } else if (es_.deref >= 1) {
        const int32_t local = fs_->popTarget();
        const int32_t dst = fs_->pushTarget();
        if (prefix) {
            fs_->emit(Op::INC, local, delta, local);
            fs_->emit(Op::MOVE, dst, local);
        } else {
            fs_->emit(Op::MOVE, dst, local);
            fs_->emit(Op::INC, local, delta, local);
        }
    } else {
        error("can't '++' or '--' an expression");
    }
    es_.deref = kNoDeref;
}

// Pops an expression statement's value; a copy made only to be the value of ++/-- is dropped.
void Compiler::discardValue() {
    const int32_t t = fs_->popTarget();
    auto& code = fs_->proto()->code;
    const int32_t n = static_cast<int32_t>(code.size());
    if (n >= 2 && !fs_->isJumpTarget(n) && !fs_->isJumpTarget(n - 1)) {
        Instruction& a = code[static_cast<size_t>(n - 2)];
        Instruction& b = code[static_cast<size_t>(n - 1)];
        if (a.op == Op::MOVE && a.arg0 == t && b.op == Op::INC && b.arg0 == b.arg2 && a.arg1 == b.arg0 &&
            !fs_->isLocal(t)) {
            a = b;
            code.pop_back();
            return;
        }
        if (a.op == Op::INC && a.arg0 == a.arg2 && b.op == Op::MOVE && b.arg0 == t && b.arg1 == a.arg0 &&
            !fs_->isLocal(t)) {
            code.pop_back();
            return;
        }
    }
}

// Jumps when the condition on top of the targets is false; a comparison just computed into a
// temporary becomes one compare-and-jump.
int32_t Compiler::emitJumpIfFalse() {
    const int32_t cond = fs_->popTarget();
    auto& code = fs_->proto()->code;
    const int32_t n = static_cast<int32_t>(code.size());
    if (n >= 1 && !fs_->isJumpTarget(n) && !fs_->isLocal(cond)) {
        Instruction& last = code.back();
        int32_t kind = -1;
        switch (last.op) {
        case Op::LT:
            kind = kJcmpLt;
            break;
        case Op::LE:
            kind = kJcmpLe;
            break;
        case Op::GT:
            kind = kJcmpGt;
            break;
        case Op::GE:
            kind = kJcmpGe;
            break;
        case Op::EQ:
            kind = kJcmpEq;
            break;
        case Op::NE:
            kind = kJcmpNe;
            break;
        default:
            break;
        }
        if (kind >= 0 && last.arg0 == cond) {
            // A constant right operand loaded just before: compare against it as a literal.
            if (n >= 2 && !fs_->isJumpTarget(n - 1) && !fs_->isLocal(last.arg2) && last.arg1 != last.arg2) {
                const Instruction& load = code[static_cast<size_t>(n - 2)];
                int32_t lit = -1;
                if (load.arg0 == last.arg2) {
                    if (load.op == Op::LOADINT)
                        lit = fs_->literal(Value::integer(load.arg1));
                    else if (load.op == Op::LOADFLOAT)
                        lit = fs_->literal(Value::floating(std::bit_cast<float>(load.arg1)));
                    else if (load.op == Op::LOAD)
                        lit = load.arg1;
                }
                if (lit >= 0 && lit < 256) {
                    Instruction j;
                    j.op = Op::JCMPK;
                    j.arg0 = static_cast<uint8_t>(kind);
                    j.arg2 = static_cast<uint8_t>(last.arg1);
                    j.arg3 = static_cast<uint8_t>(lit);
                    j.arg1 = 0;
                    code.pop_back();
                    code.back() = j;
                    return n - 2;
                }
            }
            Instruction j;
            j.op = Op::JCMP;
            j.arg0 = static_cast<uint8_t>(kind);
            j.arg2 = static_cast<uint8_t>(last.arg1);
            j.arg3 = last.arg2;
            j.arg1 = 0;
            last = j;
            return n - 1;
        }
    }
    return fs_->emit(Op::JZ, cond);
}

void Compiler::call() {
    int32_t fn = 0;
    int32_t self = 0;
    if (es_.deref == kFieldK) {
        const int32_t obj = fs_->popTarget();
        fn = fs_->pushTarget();
        self = fs_->pushTarget();
        fs_->emit(Op::PREPCALLK, fn, es_.keyLiteral | (es_.identifier ? kIdentifierLookup : 0), obj, self);
    } else if (es_.deref == kField) {
        const int32_t key = fs_->popTarget();
        const int32_t obj = fs_->popTarget();
        fn = fs_->pushTarget();
        self = fs_->pushTarget();
        fs_->emit(Op::PREPCALL, fn, key, obj, self);
    } else {
        moveIfLocal();
        fn = fs_->topTarget();
        self = fs_->pushTarget();
        fs_->emit(Op::MOVE, self, 0);
    }
    es_ = ExpState{};
    lex(); // '('
    int32_t nargs = 1;
    while (token_ != ')') {
        expression();
        moveIfLocal();
        ++nargs;
        if (token_ == ',') {
            lex();
            if (token_ == ')')
                error("expression expected, found ')'");
        } else if (token_ != ')') {
            error("expected ')'");
        }
    }
    lex();
    for (int32_t i = 0; i < nargs; ++i)
        fs_->popTarget();
    fs_->popTarget();
    const int32_t dst = fs_->pushTarget();
    fs_->emit(Op::CALL, dst, fn, self, nargs);
    es_.deref = kNoDeref;
}

void Compiler::unary(Op op) {
    lex();
    prefixed();
    derefField();
    const int32_t src = fs_->popTarget();
    fs_->emit(op, fs_->pushTarget(), src);
    es_.deref = kNoDeref;
}

void Compiler::loadConstant(const Value& v) {
    const int32_t dst = fs_->pushTarget();
    switch (v.type()) {
    case OT_INTEGER:
        emitLoadInt(dst, v.asInteger());
        break;
    case OT_FLOAT: {
        int32_t bits = 0;
        const float f = v.asFloat();
        std::memcpy(&bits, &f, sizeof bits);
        fs_->emit(Op::LOADFLOAT, dst, bits);
        break;
    }
    case OT_BOOL:
        fs_->emit(Op::LOADBOOL, dst, v.asBool() ? 1 : 0);
        break;
    case OT_NULL:
        fs_->emit(Op::LOADNULLS, dst, 1);
        break;
    default:
        fs_->emit(Op::LOAD, dst, fs_->literal(v));
        break;
    }
}

void Compiler::factor() {
    NestingGuard guard(nesting_, kMaxNesting, [this] { error("expression too complex"); });
    es_.deref = kNoDeref;
    switch (token_) {
    case TK_STRING_LITERAL:
        fs_->emit(Op::LOAD, fs_->pushTarget(), fs_->literal(str(lexer_.svalue)));
        lex();
        break;
    case TK_EMBED_DATA: {
        auto* ud = UserDataObject::create(shared_, static_cast<uint32_t>(lexer_.svalue.size()));
        Value v = Value::object(ud);
        if (!lexer_.svalue.empty())
            std::memcpy(ud->payload(), lexer_.svalue.data(), lexer_.svalue.size());
        fs_->emit(Op::LOAD, fs_->pushTarget(), fs_->literal(v));
        lex();
        break;
    }
    case TK_INTEGER:
        emitLoadInt(fs_->pushTarget(), lexer_.nvalue);
        lex();
        break;
    case TK_FLOAT:
        loadConstant(Value::floating(lexer_.fvalue));
        lex();
        break;
    case TK_NULL:
        fs_->emit(Op::LOADNULLS, fs_->pushTarget(), 1);
        lex();
        break;
    case TK_TRUE:
    case TK_FALSE:
        fs_->emit(Op::LOADBOOL, fs_->pushTarget(), token_ == TK_TRUE ? 1 : 0);
        lex();
        break;
    case TK_VARGC:
        fs_->emit(Op::VARGC, fs_->pushTarget());
        lex();
        break;
    case TK_VARGV: {
        lex();
        expect('[');
        expression();
        expect(']');
        const int32_t idx = fs_->popTarget();
        fs_->emit(Op::GETVARGV, fs_->pushTarget(), idx);
        break;
    }
    case TK_THIS:
        fs_->pushTarget(0);
        es_.deref = 0;
        lex();
        break;
    case TK_PARENT: {
        lex();
        fs_->emit(Op::GETPARENT, fs_->pushTarget(), 0);
        break;
    }
    case TK_DOUBLE_COLON: {
        fs_->emit(Op::LOADROOT, fs_->pushTarget());
        lex();
        Value key = expectIdentifier();
        es_.deref = kFieldK;
        es_.keyLiteral = fs_->literal(key);
        if (needGet())
            emitGet();
        break;
    }
    case TK_IDENTIFIER:
    case TK_CONSTRUCTOR: {
        Value id = token_ == TK_CONSTRUCTOR ? str("constructor") : str(lexer_.svalue);
        lex();
        const int32_t local = fs_->findLocal(id);
        if (local >= 0) {
            fs_->pushTarget(local);
            es_.deref = local;
            break;
        }
        const int32_t outer = fs_->findOuter(id);
        if (outer >= 0) {
            fs_->emit(Op::GETOUTER, fs_->pushTarget(), outer);
            break;
        }
        Value constant;
        if (shared_.consts.as<TableObject>()->get(id, constant)) {
            if (constant.is(OT_TABLE) && token_ == '.') {
                lex();
                Value member = expectIdentifier();
                Value v;
                if (!constant.as<TableObject>()->get(member, v))
                    error("invalid constant");
                constant = v;
            }
            loadConstant(constant);
            break;
        }
        fs_->pushTarget(0);
        es_.deref = kFieldK;
        es_.keyLiteral = fs_->literal(id);
        es_.identifier = true;
        if (needGet())
            emitGet();
        break;
    }
    case '(':
        lex();
        commaExpr();
        expect(')');
        break;
    case '[':
        arrayConstructor();
        break;
    case '{':
        tableConstructor();
        break;
    case TK_FUNCTION:
        lex();
        functionExpression(Value(), true);
        break;
    case TK_CLASS:
        lex();
        classExpression();
        break;
    case '-':
        lex();
        if (token_ == TK_INTEGER) {
            emitLoadInt(fs_->pushTarget(), static_cast<SQInteger>(0u - static_cast<uint32_t>(lexer_.nvalue)));
            lex();
            break;
        }
        if (token_ == TK_FLOAT) {
            loadConstant(Value::floating(-lexer_.fvalue));
            lex();
            break;
        }
        {
            prefixed();
            derefField();
            const int32_t src = fs_->popTarget();
            fs_->emit(Op::NEG, fs_->pushTarget(), src);
            es_.deref = kNoDeref;
        }
        break;
    case '!':
        unary(Op::NOT);
        break;
    case '~':
        unary(Op::BWNOT);
        break;
    case TK_TYPEOF:
        unary(Op::TYPEOF);
        break;
    case TK_RESUME:
        unary(Op::RESUME);
        break;
    case TK_CLONE:
        unary(Op::CLONE);
        break;
    case TK_PLUSPLUS:
    case TK_MINUSMINUS: {
        const int32_t delta = token_ == TK_PLUSPLUS ? 1 : -1;
        lex();
        es_.classOrDelete = true; // keep the slot reference
        prefixed();
        es_.classOrDelete = false;
        increment(true, delta);
        break;
    }
    case TK_DELETE: {
        lex();
        es_.classOrDelete = true;
        prefixed();
        es_.classOrDelete = false;
        if (es_.deref == kFieldK)
            fieldToRegisters();
        if (es_.deref != kField)
            error("can't delete an expression");
        const int32_t key = fs_->popTarget();
        const int32_t obj = fs_->popTarget();
        fs_->emit(Op::DELETE, fs_->pushTarget(), obj, key);
        es_.deref = kNoDeref;
        break;
    }
    case TK_DELEGATE: {
        lex();
        expression();
        expect(':');
        expression();
        const int32_t table = fs_->popTarget();
        const int32_t del = fs_->popTarget();
        fs_->emit(Op::DELEGATE, fs_->pushTarget(), table, del);
        break;
    }
    default:
        error("expression expected");
    }
}

void Compiler::arrayConstructor() {
    lex();
    const int32_t arr = fs_->pushTarget();
    const int32_t newArray = fs_->emit(Op::NEWARRAY, arr, 0);
    int32_t count = 0;
    while (token_ != ']') {
        expression();
        const int32_t v = fs_->popTarget();
        fs_->emit(Op::APPEND, arr, v);
        ++count;
        if (token_ == ',')
            lex();
    }
    fs_->at(newArray).arg1 = count;
    lex();
}

void Compiler::tableConstructor() {
    lex();
    const int32_t table = fs_->pushTarget();
    const int32_t newTable = fs_->emit(Op::NEWTABLE, table, 0);
    int32_t count = 0;
    while (token_ != '}') {
        if (token_ == TK_FUNCTION) {
            lex();
            Value name = expectIdentifier();
            fs_->emit(Op::LOAD, fs_->pushTarget(), fs_->literal(name));
            expect('(');
            createFunction(name);
            fs_->emit(Op::CLOSURE, fs_->pushTarget(),
                      static_cast<int32_t>(fs_->proto()->functions.size()) - 1);
        } else if (token_ == '[') {
            lex();
            commaExpr();
            expect(']');
            expect('=');
            expression();
        } else {
            Value name = expectIdentifier();
            fs_->emit(Op::LOAD, fs_->pushTarget(), fs_->literal(name));
            expect('=');
            expression();
        }
        const int32_t val = fs_->popTarget();
        const int32_t key = fs_->popTarget();
        fs_->emit(Op::NEWSLOT, kNoTarget, table, key, val);
        ++count;
        if (token_ == ',')
            lex();
    }
    fs_->at(newTable).arg1 = count;
    lex();
}

void Compiler::classExpression() {
    int32_t base = -1;
    if (token_ == TK_EXTENDS) {
        lex();
        expression();
        base = fs_->topTarget();
    }
    const int32_t attrs = token_ == TK_ATTR_OPEN ? attributeTable() : kNoTarget;
    expect('{');
    if (attrs != kNoTarget)
        fs_->popTarget();
    if (base != -1)
        fs_->popTarget();
    const int32_t cls = fs_->pushTarget();
    fs_->emit(Op::CLASS, cls, base, attrs);
    classBody(cls);
}

// Attributes, of a class or of one member: a table constructor between "</" and "/>", left in a
// new target.
int32_t Compiler::attributeTable() {
    lex();
    const int32_t table = fs_->pushTarget();
    fs_->emit(Op::NEWTABLE, table, 0);
    while (token_ != TK_ATTR_CLOSE) {
        Value name = expectIdentifier();
        fs_->emit(Op::LOAD, fs_->pushTarget(), fs_->literal(name));
        expect('=');
        expression();
        const int32_t val = fs_->popTarget();
        const int32_t key = fs_->popTarget();
        fs_->emit(Op::NEWSLOT, kNoTarget, table, key, val);
        if (token_ == ',')
            lex();
    }
    lex();
    return table;
}

void Compiler::classBody(int32_t cls) {
    while (token_ != '}') {
        bool isStatic = false;
        const int32_t attrs = token_ == TK_ATTR_OPEN ? attributeTable() : -1;
        if (token_ == TK_STATIC) {
            isStatic = true;
            lex();
        }
        if (token_ == TK_FUNCTION || token_ == TK_CONSTRUCTOR) {
            const bool ctor = token_ == TK_CONSTRUCTOR;
            lex();
            Value name = ctor ? str("constructor") : expectIdentifier();
            fs_->emit(Op::LOAD, fs_->pushTarget(), fs_->literal(name));
            expect('(');
            createFunction(name);
            fs_->emit(Op::CLOSURE, fs_->pushTarget(),
                      static_cast<int32_t>(fs_->proto()->functions.size()) - 1);
        } else {
            Value name = expectIdentifier();
            fs_->emit(Op::LOAD, fs_->pushTarget(), fs_->literal(name));
            expect('=');
            expression();
        }
        const int32_t val = fs_->popTarget();
        const int32_t key = fs_->popTarget();
        if (attrs >= 0 && attrs != key - 1)
            error("internal compiler error: attributes");
        fs_->emit(Op::NEWSLOTA, (isStatic ? 1 : 0) | (attrs >= 0 ? 2 : 0), cls, key, val);
        if (attrs >= 0)
            fs_->popTarget();
        if (token_ == ';')
            lex();
    }
    lex();
}

void Compiler::functionExpression(const Value& name, bool) {
    expect('(');
    createFunction(name);
    fs_->emit(Op::CLOSURE, fs_->pushTarget(), static_cast<int32_t>(fs_->proto()->functions.size()) - 1);
}

void Compiler::createFunction(const Value& name) {
    NestingGuard guard(nesting_, kMaxNesting, [this] { error("nesting too deep"); });
    auto child = std::make_unique<FuncState>(shared_, fs_, [this](const char* m) { error(m); });
    FunctionProto* proto = child->proto();
    proto->name = name;
    proto->sourceName = sourceNameValue_;
    child->pushLocal(str("this"));
    proto->parameters.push_back(str("this"));
    FuncState* parent = fs_;
    std::vector<int32_t> defaultTargets;
    // Parameters.
    while (token_ != ')') {
        if (token_ == TK_VARPARAMS) {
            proto->varParams = true;
            lex();
            if (token_ != ')')
                error("expected ')'");
            break;
        }
        Value pname = expectIdentifier();
        proto->parameters.push_back(pname);
        child->pushLocal(pname);
        if (token_ == '=') {
            lex();
            // Default values are evaluated where the function is created.
            expression();
            defaultTargets.push_back(parent->topTarget());
            proto->defaultParams.push_back(parent->topTarget());
        } else if (!defaultTargets.empty()) {
            error("expected '='");
        }
        if (token_ == ',')
            lex();
        else if (token_ != ')')
            error("expected ')' or ','");
    }
    lex();
    // Free variables: function(...) : (a, b)
    if (token_ == ':') {
        lex();
        expect('(');
        while (token_ != ')') {
            Value oname = expectIdentifier();
            const int32_t local = parent->findLocal(oname);
            if (local >= 0) {
                child->addOuter(FunctionProto::OuterKind::Local, Value::integer(local), oname);
            } else {
                const int32_t outer = parent->findOuter(oname);
                if (outer >= 0)
                    child->addOuter(FunctionProto::OuterKind::Outer, Value::integer(outer), oname);
                else
                    child->addOuter(FunctionProto::OuterKind::Symbol, oname, oname);
            }
            if (token_ == ',')
                lex();
        }
        lex();
    }
    fs_ = child.get();
    const ExpState saved = es_;
    es_ = ExpState{};
    statement();
    es_ = saved;
    fs_->addLine(lexer_.lastTokenLine());
    fs_->emit(Op::RETURN, kNoTarget);
    Value built = fs_->finish();
    fs_ = parent;
    fs_->proto()->functions.push_back(built);
    for (size_t i = 0; i < defaultTargets.size(); ++i)
        fs_->popTarget();
}

} // namespace halvo::script

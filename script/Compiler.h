#pragma once

// One-pass compiler from the dialect's text to register bytecode. Expressions leave their value
// on the function's target stack; a slot reference (object and key) stays unresolved while an
// assignment or a call may follow.

#include "script/FuncState.h"
#include "script/Lexer.h"

#include <memory>
#include <string>

namespace halvo::script {

class Compiler {
  public:
    Compiler(SharedState& shared, SQLEXREADFUNC read, SQUserPointer up, const char* sourceName);

    // The root function "main" as a prototype value; false with the error filled in on failure.
    bool compile(Value& out);

    std::string errorMessage;
    std::string errorSource;
    int32_t errorLine = 0;
    int32_t errorColumn = 0;

    static constexpr int32_t kMaxNesting = 200;

  private:
    enum Deref : int32_t { kNoDeref = -1, kField = -2, kFieldK = -3 };
    struct ExpState {
        int32_t deref = kNoDeref; // or a local's register
        int32_t keyLiteral = -1;  // kFieldK: literal index of the key
        bool identifier = false;  // lookup falls back to the root table
        bool classOrDelete = false;
    };

    [[noreturn]] void error(const std::string& message);
    void lex();
    void expect(int32_t token);
    Value expectIdentifier();
    bool isEndOfStatement() const;
    void optionalSemicolon();
    Value str(const std::string& s);

    void statements();
    // True when the statement ended in an expression.
    bool statement();
    void subStatement();
    void endStatement(bool endsInExpression);
    void block();
    void localDeclaration();
    void ifStatement();
    void whileStatement();
    void doWhileStatement();
    void forStatement();
    void foreachStatement();
    void switchStatement();
    void functionStatement();
    void classStatement();
    void tryStatement();
    void enumStatement();
    void constStatement();
    void returnOrYield(bool isYield);
    void breakOrContinue(bool isBreak);
    void beginLoop(bool isSwitch);
    void endLoop(int32_t continueTarget);

    void commaExpr();
    void expression();
    void logical(int32_t token);
    void binaryLevel(int32_t level);
    void prefixed();
    void factor();
    void unary(Op op);
    void binary(Op op, int32_t operandLevel);
    bool needGet() const;
    void derefField();
    void fieldToRegisters();
    void emitGet();
    void moveIfLocal();
    void call();
    void increment(bool prefix, int32_t delta);
    void compoundAssign(int32_t token);
    bool retargetLast(int32_t src, int32_t dst);
    void tableConstructor();
    void arrayConstructor();
    void classBody(int32_t classReg);
    int32_t attributeTable();
    void classExpression();
    void functionExpression(const Value& name, bool lambda);
    void createFunction(const Value& name);
    void loadConstant(const Value& v);
    Value scalarConstant();
    void emitLoadInt(int32_t reg, SQInteger i);
    int32_t emitJumpIfFalse();
    void discardValue();

    SharedState& shared_;
    Lexer lexer_;
    std::string sourceName_;
    Value sourceNameValue_;
    std::unique_ptr<FuncState> root_;
    FuncState* fs_ = nullptr;
    int32_t token_ = 0;
    ExpState es_;
    int32_t nesting_ = 0;
};

} // namespace halvo::script

#pragma once

// The lexer of the editor's dialect: the library's tokens with `var` for local declarations,
// ":=" as the new-slot operator, `embed "file"` and "#" line directives. Errors are raised as
// CompileError through the error function the compiler installs.

#include "script/SquirrelApi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace halvo::script {

enum Token : int32_t {
    TK_IDENTIFIER = 258,
    TK_STRING_LITERAL,
    TK_INTEGER,
    TK_FLOAT,
    TK_DELEGATE,
    TK_DELETE,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SWITCH,
    TK_ARROW,
    TK_AND,
    TK_OR,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_BREAK,
    TK_FOR,
    TK_DO,
    TK_NULL,
    TK_FOREACH,
    TK_IN,
    TK_NEWSLOT,
    TK_MODULO,
    TK_LOCAL,
    TK_CLONE,
    TK_FUNCTION,
    TK_RETURN,
    TK_TYPEOF,
    TK_UMINUS,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_CONTINUE,
    TK_YIELD,
    TK_TRY,
    TK_CATCH,
    TK_THROW,
    TK_SHIFTL,
    TK_SHIFTR,
    TK_RESUME,
    TK_DOUBLE_COLON,
    TK_CASE,
    TK_DEFAULT,
    TK_THIS,
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_PARENT,
    TK_USHIFTR,
    TK_CLASS,
    TK_EXTENDS,
    TK_CONSTRUCTOR,
    TK_INSTANCEOF,
    TK_VARGC,
    TK_VARGV,
    TK_TRUE,
    TK_FALSE,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_ATTR_OPEN,
    TK_ATTR_CLOSE,
    TK_STATIC,
    TK_ENUM,
    TK_CONST,
    TK_VARPARAMS,
    TK_EMBED = 1000,
    TK_EMBED_DATA = 1001,
};

struct CompileError {
    std::string message;
};

class Lexer {
  public:
    // `onSourceName` receives the file name of each line directive.
    Lexer(SQLEXREADFUNC read, SQUserPointer up, std::function<void(const std::string&)> onSourceName);

    int32_t lex();
    [[noreturn]] void error(const std::string& message) const;

    int32_t currentLine() const noexcept { return line_; }
    int32_t currentColumn() const noexcept { return column_; }
    int32_t prevToken() const noexcept { return prevToken_; }
    int32_t lastTokenLine() const noexcept { return lastTokenLine_; }

    std::string svalue; // identifier, string literal or embedded bytes
    SQInteger nvalue = 0;
    SQFloat fvalue = 0.0f;

    static const char* tokenText(int32_t token);

  private:
    void next();
    int32_t readString(int32_t delimiter, bool verbatim);
    int32_t readNumber();
    int32_t readIdentifier();
    void lineDirective();
    int32_t embed();
    void blockComment();

    SQLEXREADFUNC read_;
    SQUserPointer up_;
    std::function<void(const std::string&)> onSourceName_;
    int32_t current_ = 0;
    int32_t line_ = 1;
    int32_t column_ = 0;
    int32_t prevToken_ = -1;
    int32_t currentToken_ = -1;
    int32_t lastTokenLine_ = 1;
    bool reachedEnd_ = false;
    int32_t lastDelimiter_ = 0;
    bool lastVerbatim_ = false;
};

} // namespace halvo::script

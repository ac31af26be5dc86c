#include "script/Lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvo::script {
namespace lexer_test {
namespace {

struct Source {
    std::string text;
    size_t pos = 0;
};

SQInteger readSource(SQUserPointer up) {
    auto* s = static_cast<Source*>(up);
    return s->pos < s->text.size() ? static_cast<unsigned char>(s->text[s->pos++]) : 0;
}

struct LexResult {
    std::vector<int32_t> tokens;
    std::string lastName;
    int32_t finalLine = 0;
};

LexResult lexAll(const std::string& text) {
    Source src{text};
    LexResult out;
    Lexer lexer(&readSource, &src, [&out](const std::string& name) { out.lastName = name; });
    for (int32_t t = lexer.lex(); t != 0; t = lexer.lex())
        out.tokens.push_back(t);
    out.finalLine = lexer.currentLine();
    return out;
}

struct TokenCase {
    const char* text;
    std::vector<int32_t> tokens;
};

class LexerTokenTest : public testing::TestWithParam<TokenCase> {};

TEST_P(LexerTokenTest, ProducesTokens) {
    EXPECT_EQ(lexAll(GetParam().text).tokens, GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, LexerTokenTest,
    testing::Values(
        TokenCase{"var local", {TK_LOCAL, TK_IDENTIFIER}},
        TokenCase{"a := b", {TK_IDENTIFIER, TK_NEWSLOT, TK_IDENTIFIER}},
        TokenCase{"a <- b", {TK_IDENTIFIER, '<', '-', TK_IDENTIFIER}},
        TokenCase{"<= << </ />", {TK_LE, TK_SHIFTL, TK_ATTR_OPEN, TK_ATTR_CLOSE}},
        TokenCase{":: : >>> >> >=", {TK_DOUBLE_COLON, ':', TK_USHIFTR, TK_SHIFTR, TK_GE}},
        TokenCase{"++ -- += -= *= /= %=",
                  {TK_PLUSPLUS, TK_MINUSMINUS, TK_PLUSEQ, TK_MINUSEQ, TK_MULEQ, TK_DIVEQ, TK_MODEQ}},
        TokenCase{"1 0x1F 1.5 'a' \"s\" @\"v\"",
                  {TK_INTEGER, TK_INTEGER, TK_FLOAT, TK_INTEGER, TK_STRING_LITERAL, TK_STRING_LITERAL}},
        TokenCase{"// c\n/* b */ x", {TK_IDENTIFIER}}, TokenCase{"...", {TK_VARPARAMS}}));

TEST(LexerTest, LineDirectiveSetsLineAndName) {
    const LexResult r = lexAll("a\n# 40 \"other.nut\" 1 3\nb\n");
    EXPECT_EQ(r.lastName, "other.nut");
    EXPECT_EQ(r.finalLine, 41);
}

TEST(LexerTest, MalformedDirectiveIsALineComment) {
    for (const char* text :
         {"#line\nx", "# 12\nx", "# 12 noquote\nx", "# 12 \"unterminated\nx", "#pragma once\nx"}) {
        const LexResult r = lexAll(text);
        EXPECT_EQ(r.tokens, std::vector<int32_t>{TK_IDENTIFIER}) << text;
        EXPECT_EQ(r.lastName, "") << text;
    }
}

TEST(LexerTest, EmbedNeedsADoubleQuotedName) {
    EXPECT_THROW(lexAll("embed 'a'"), CompileError);
    EXPECT_THROW(lexAll("embed \"/nonexistent/file.bin\""), CompileError);
    EXPECT_THROW(lexAll("embed \"/tmp\""), CompileError); // not a regular file
}

TEST(LexerTest, IntegerLiteralsWrapAndFloatsUseTheCLocale) {
    Source src{"4294967295 0xFFFFFFFF 2.5"};
    Lexer lexer(&readSource, &src, nullptr);
    ASSERT_EQ(lexer.lex(), TK_INTEGER);
    EXPECT_EQ(lexer.nvalue, -1);
    ASSERT_EQ(lexer.lex(), TK_INTEGER);
    EXPECT_EQ(lexer.nvalue, -1);
    ASSERT_EQ(lexer.lex(), TK_FLOAT);
    EXPECT_EQ(lexer.fvalue, 2.5f);
}

SQInteger readWide(SQUserPointer) {
    return 0x100;
}

TEST(LexerTest, CharacterAbove255IsInvalid) {
    try {
        Lexer lexer(&readWide, nullptr, nullptr);
        FAIL();
    } catch (const CompileError& e) {
        EXPECT_EQ(e.message, "Invalid character");
    }
}

} // namespace
} // namespace lexer_test
} // namespace halvo::script

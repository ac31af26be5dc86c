#pragma once

// The engine's instruction set. An instruction is 8 bytes: a 32-bit argument 1, the 8-bit opcode and
// the 8-bit arguments 0, 2 and 3 (the compiled-stream layout). "R(x)" is register x of the running
// function's frame, "K(x)" literal x of its function. A target of kNoTarget discards a result.
//
// | #  | name        | arguments (0, 1, 2, 3)          | meaning                                            |
// |----|-------------|---------------------------------|----------------------------------------------------|
// | 0  | LOAD        | dst, lit, -, -                  | R(dst) = K(lit)                                    |
// | 1  | LOADINT     | dst, int, -, -                  | R(dst) = integer arg1                              |
// | 2  | LOADFLOAT   | dst, bits, -, -                 | R(dst) = float whose bit pattern is arg1           |
// | 3  | LOADNULLS   | first, count, -, -              | R(first .. first+count-1) = null                   |
// | 4  | LOADBOOL    | dst, b, -, -                    | R(dst) = arg1 != 0                                 |
// | 5  | LOADROOT    | dst, -, -, -                    | R(dst) = the root table                            |
// | 6  | MOVE        | dst, src, -, -                  | R(dst) = R(src)                                    |
// | 7  | GETK        | dst, lit, obj, -                | R(dst) = R(obj)[K(lit)] (delegates, _get)          |
// | 8  | GET         | dst, key, obj, -                | R(dst) = R(obj)[R(key)]                            |
// | 9  | SET         | dst, obj, key, val              | R(obj)[R(key)] = R(val); R(dst) = R(val)           |
// | 10 | NEWSLOT     | dst, obj, key, val              | R(obj)[R(key)] := R(val) (creates; _newslot)       |
// | 11 | NEWSLOTA    | flags, cls, key, val            | class member; flags bit 0 static, bit 1 attributes |
// |    |             |                                 | in R(key - 1)                                      |
// | 12 | DELETE      | dst, obj, key, -                | R(dst) = deleted value of R(obj)[R(key)]           |
// | 13 | PREPCALL    | fn, key, obj, this              | R(fn) = R(obj)[R(key)]; R(this) = R(obj), or R(0)  |
// |    |             |                                 | for a member of a class (`Base.method()`)          |
// | 14 | PREPCALLK   | fn, lit, obj, this              | as PREPCALL with the key K(lit)                    |
// | 15 | CALL        | dst, fn, base, nargs            | R(dst) = R(fn)(R(base) .. R(base+nargs-1)), this   |
// |    |             |                                 | first                                              |
// | 16 | TAILCALL    | dst, fn, base, nargs            | as CALL, replacing the running frame; a plain CALL |
// |    |             |                                 | where the frame cannot go (a native, a generator,  |
// |    |             |                                 | a trap of this frame, a debug hook)                |
// | 17 | RETURN      | has, src, -, -                  | return R(src) (has = 1) or null (has = 0xFF)       |
// | 18 | ADD         | dst, a, b, -                    | R(dst) = R(a) + R(b) (numbers, strings, _add)      |
// | 19 | SUB         | dst, a, b, -                    | minus (_sub)                                       |
// | 20 | MUL         | dst, a, b, -                    | times (_mul)                                       |
// | 21 | DIV         | dst, a, b, -                    | divide (_div); integer by 0 is an error            |
// | 22 | MOD         | dst, a, b, -                    | remainder (_modulo)                                |
// | 23 | BITAND      | dst, a, b, -                    | integers only                                      |
// | 24 | BITOR       | dst, a, b, -                    |                                                    |
// | 25 | BITXOR      | dst, a, b, -                    |                                                    |
// | 26 | SHL         | dst, a, b, -                    | count taken modulo 32                              |
// | 27 | SHR         | dst, a, b, -                    | arithmetic shift                                   |
// | 28 | USHR        | dst, a, b, -                    | logical shift                                      |
// | 29 | EQ          | dst, a, b, -                    | R(dst) = R(a) == R(b)                              |
// | 30 | NE          | dst, a, b, -                    |                                                    |
// | 31 | LT          | dst, a, b, -                    | ordered comparison (_cmp)                          |
// | 32 | LE          | dst, a, b, -                    |                                                    |
// | 33 | GT          | dst, a, b, -                    |                                                    |
// | 34 | GE          | dst, a, b, -                    |                                                    |
// | 35 | AND         | dst, off, src, -                | R(dst) = R(src); jump by off when it is false      |
// | 36 | OR          | dst, off, src, -                | R(dst) = R(src); jump by off when it is true       |
// | 37 | NOT         | dst, src, -, -                  | R(dst) = !R(src)                                   |
// | 38 | NEG         | dst, src, -, -                  | R(dst) = -R(src) (_unm)                            |
// | 39 | BWNOT       | dst, src, -, -                  | R(dst) = ~R(src)                                   |
// | 40 | JMP         | -, off, -, -                    | pc += off                                          |
// | 41 | JZ          | cond, off, -, -                 | pc += off when R(cond) is false                    |
// | 42 | JNZ         | cond, off, -, -                 | pc += off when R(cond) is true                     |
// | 43 | TYPEOF      | dst, src, -, -                  | R(dst) = type name (_typeof)                       |
// | 44 | INSTANCEOF  | dst, obj, cls, -                | R(dst) = R(obj) instanceof R(cls)                  |
// | 45 | EXISTS      | dst, key, obj, -                | R(dst) = R(key) in R(obj)                          |
// | 46 | NEWTABLE    | dst, hint, -, -                 | R(dst) = {}                                        |
// | 47 | NEWARRAY    | dst, hint, -, -                 | R(dst) = []                                        |
// | 48 | APPEND      | arr, src, -, -                  | R(arr).append(R(src))                              |
// | 49 | CLOSURE     | dst, fn, -, -                   | R(dst) = closure of nested function fn             |
// | 50 | VARGC       | dst, -, -, -                    | R(dst) = count of extra arguments                  |
// | 51 | GETVARGV    | dst, idx, -, -                  | R(dst) = extra argument R(idx)                     |
// | 52 | GETOUTER    | dst, idx, -, -                  | R(dst) = free variable idx of the closure          |
// | 53 | CLONE       | dst, src, -, -                  | R(dst) = clone R(src) (_cloned)                    |
// | 54 | DELEGATE    | dst, obj, del, -                | set R(obj)'s delegate to R(del); R(dst) = R(obj)   |
// | 55 | PUSHTRAP    | dst, off, -, -                  | on error: R(dst) = error, pc += off                |
// | 56 | POPTRAP     | -, n, -, -                      | drop n traps                                       |
// | 57 | THROW       | src, -, -, -                    | raise R(src)                                       |
// | 58 | FOREACH     | cont, off, first, -             | next of R(cont) into R(first) key, R(first+1)      |
// |    |             |                                 | value, R(first+2) iterator; done: pc += off        |
// | 59 | YIELD       | has, src, -, -                  | suspend the generator with R(src) or null          |
// | 60 | RESUME      | dst, gen, -, -                  | R(dst) = resume R(gen)                             |
// | 61 | CLASS       | dst, base, attrs, -             | R(dst) = new class (base R(base) or -1, attributes |
// |    |             |                                 | R(attrs) or 0xFF)                                  |
// | 62 | GETPARENT   | dst, src, -, -                  | R(dst) = delegate of a table, base of a class      |
// | 63 | LOADCONSTS  | dst, -, -, -                    | R(dst) = the const table                           |
// | 64 | LINE        | -, line, -, -                   | debug hook line event (debug info builds only)     |
// | 65 | INC         | dst, k, src, sub                | R(dst) = R(src) + k, or - k when sub is 1          |
// | 66 | JCMP        | kind, off, a, b                 | pc += off unless R(a) <kind> R(b); kinds 0 <, 1 <=,|
// |    |             |                                 | 2 >, 3 >=, 4 ==, 5 !=; plus 0x80: pc += off when   |
// |    |             |                                 | it holds (a loop's test at its bottom)             |
// | 67 | ARITHK      | dst, k, src, op                 | R(dst) = R(src) <op> k; op is the number of ADD to |
// |    |             |                                 | USHR, plus 0x80 when k is a float's bit pattern    |
// |    |             |                                 | (ADD to MOD only)                                  |
// | 68 | JCMPK       | kind, off, a, lit               | as JCMP against K(lit)                             |
// | 69 | STEPJCMPK   | kind, off, r, lit               | R(r) = R(r) + 1 (- 1 with kind bit 0x40), then     |
// |    |             |                                 | pc += off when R(r) <kind> K(lit) (a for loop's    |
// |    |             |                                 | step and test)                                     |

#include <cstddef>
#include <cstdint>

namespace halvo::script {

enum class Op : uint8_t {
    LOAD,
    LOADINT,
    LOADFLOAT,
    LOADNULLS,
    LOADBOOL,
    LOADROOT,
    MOVE,
    GETK,
    GET,
    SET,
    NEWSLOT,
    NEWSLOTA,
    DELETE,
    PREPCALL,
    PREPCALLK,
    CALL,
    TAILCALL,
    RETURN,
    ADD,
    SUB,
    MUL,
    DIV,
    MOD,
    BITAND,
    BITOR,
    BITXOR,
    SHL,
    SHR,
    USHR,
    EQ,
    NE,
    LT,
    LE,
    GT,
    GE,
    AND,
    OR,
    NOT,
    NEG,
    BWNOT,
    JMP,
    JZ,
    JNZ,
    TYPEOF,
    INSTANCEOF,
    EXISTS,
    NEWTABLE,
    NEWARRAY,
    APPEND,
    CLOSURE,
    VARGC,
    GETVARGV,
    GETOUTER,
    CLONE,
    DELEGATE,
    PUSHTRAP,
    POPTRAP,
    THROW,
    FOREACH,
    YIELD,
    RESUME,
    CLASS,
    GETPARENT,
    LOADCONSTS,
    LINE,
    INC,
    JCMP,
    ARITHK,
    JCMPK,
    STEPJCMPK,
};

// Each opcode's name and the kinds of its arguments 0 to 3, in opcode order. The compiler's listing
// prints by them and the stream reader checks every instruction of a stream by them:
//   -  unused                         I  immediate integer          f  immediate float bits
//   R  register                       T  register, or kNoTarget (the result is dropped)
//   B  register, or -1 (no base)      V  register, read only when argument 0 is not kNoTarget
//   E  three registers from here (FOREACH's key, value and iterator)
//   N  count of registers from the one in argument 0
//   C  count of call arguments from the register in argument 2, `this` included (at least 1)
//   K  literal                        L  literal, with the identifier-lookup bit 0x40000000
//   J  jump offset to an instruction of the same function
//   F  nested function                O  outer value                P  count, not negative
//   A  member flags; with bit 1 the attributes are in the register below argument 2's
//   S  0 (add) or 1 (subtract)        a  ARITHK's operation (below)
//   c  comparison kind, with kJcmpWhenTrue       s  comparison kind, with kStepDown
struct OpcodeInfo {
    const char* name;
    const char* kinds;
};
constexpr OpcodeInfo kOpcodes[] = {
    {"LOAD", "RK--"},       {"LOADINT", "RI--"},  {"LOADFLOAT", "Rf--"}, {"LOADNULLS", "RN--"},
    {"LOADBOOL", "RI--"},   {"LOADROOT", "R---"}, {"MOVE", "RR--"},      {"GETK", "RLR-"},
    {"GET", "RRR-"},        {"SET", "TRRR"},      {"NEWSLOT", "TRRR"},   {"NEWSLOTA", "ARRR"},
    {"DELETE", "RRR-"},     {"PREPCALL", "RRRR"}, {"PREPCALLK", "RLRR"}, {"CALL", "TRRC"},
    {"TAILCALL", "TRRC"},   {"RETURN", "IV--"},   {"ADD", "RRR-"},       {"SUB", "RRR-"},
    {"MUL", "RRR-"},        {"DIV", "RRR-"},      {"MOD", "RRR-"},       {"BITAND", "RRR-"},
    {"BITOR", "RRR-"},      {"BITXOR", "RRR-"},   {"SHL", "RRR-"},       {"SHR", "RRR-"},
    {"USHR", "RRR-"},       {"EQ", "RRR-"},       {"NE", "RRR-"},        {"LT", "RRR-"},
    {"LE", "RRR-"},         {"GT", "RRR-"},       {"GE", "RRR-"},        {"AND", "RJR-"},
    {"OR", "RJR-"},         {"NOT", "RR--"},      {"NEG", "RR--"},       {"BWNOT", "RR--"},
    {"JMP", "-J--"},        {"JZ", "RJ--"},       {"JNZ", "RJ--"},       {"TYPEOF", "RR--"},
    {"INSTANCEOF", "RRR-"}, {"EXISTS", "RRR-"},   {"NEWTABLE", "RI--"},  {"NEWARRAY", "RI--"},
    {"APPEND", "RR--"},     {"CLOSURE", "RF--"},  {"VARGC", "R---"},     {"GETVARGV", "RR--"},
    {"GETOUTER", "RO--"},   {"CLONE", "RR--"},    {"DELEGATE", "RRR-"},  {"PUSHTRAP", "RJ--"},
    {"POPTRAP", "-P--"},    {"THROW", "R---"},    {"FOREACH", "RJE-"},   {"YIELD", "IV--"},
    {"RESUME", "RR--"},     {"CLASS", "RBT-"},    {"GETPARENT", "RR--"}, {"LOADCONSTS", "R---"},
    {"LINE", "-I--"},       {"INC", "RIRS"},      {"JCMP", "cJRR"},      {"ARITHK", "RIRa"},
    {"JCMPK", "cJRK"},      {"STEPJCMPK", "sJRK"}};
static_assert(sizeof(kOpcodes) / sizeof(kOpcodes[0]) == static_cast<size_t>(Op::STEPJCMPK) + 1,
              "every opcode needs its name and argument kinds");

// The letters above; every row names four of them.
constexpr const char* kOperandKinds = "-IfRTBVENCKLJFOPASacs";
constexpr bool validOperandKinds() {
    for (const OpcodeInfo& info : kOpcodes) {
        for (int a = 0; a < 4; ++a) {
            bool known = false;
            for (const char* k = kOperandKinds; *k != '\0'; ++k)
                known = known || info.kinds[a] == *k;
            if (info.kinds[a] == '\0' || !known)
                return false;
        }
        if (info.kinds[4] != '\0')
            return false;
    }
    return true;
}
static_assert(validOperandKinds(), "every argument kind is one of the letters above, four to an opcode");

constexpr uint8_t kNoTarget = 0xFF;

// Added to GETK's and PREPCALLK's literal: an identifier not found on `this` is looked up in the
// root table.
constexpr int32_t kIdentifierLookup = 0x40000000;

// The comparison a JCMP tests, in its kind operand (the numbers are part of the compiled stream).
constexpr uint8_t kJcmpLt = 0;
constexpr uint8_t kJcmpLe = 1;
constexpr uint8_t kJcmpGt = 2;
constexpr uint8_t kJcmpGe = 3;
constexpr uint8_t kJcmpEq = 4;
constexpr uint8_t kJcmpNe = 5;
// Added to a kind: jump when the comparison holds instead of when it fails.
constexpr uint8_t kJcmpWhenTrue = 0x80;

// STEPJCMPK's kind bit for a step of -1.
constexpr uint8_t kStepDown = 0x40;

// ARITHK's operand 3: the operation's opcode, with this bit when the constant is a float.
constexpr uint8_t kArithKFloat = 0x80;

struct Instruction {
    int32_t arg1 = 0;
    Op op = Op::LOAD;
    uint8_t arg0 = 0;
    uint8_t arg2 = 0;
    uint8_t arg3 = 0;
};
static_assert(sizeof(Instruction) == 8, "the compiled stream stores 8-byte instructions");

} // namespace halvo::script

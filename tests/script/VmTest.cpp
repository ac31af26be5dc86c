#include "ScriptHarness.h"

#include "script/Vm.h"

#include <gtest/gtest.h>

namespace halvo::script::test {
namespace vm_test {
namespace {

struct ProgramCase {
    const char* name;
    const char* source;
    const char* printed;
    const char* error;
};

class VmProgramTest : public testing::TestWithParam<ProgramCase> {};

std::string caseName(const testing::TestParamInfo<ProgramCase>& info) {
    return info.param.name;
}

TEST_P(VmProgramTest, PrintsExpectedOutput) {
    const ProgramCase& c = GetParam();
    ScriptHarness h;
    const ScriptRun r = h.run(c.source);
    EXPECT_EQ(r.compileError, "");
    EXPECT_EQ(r.printed, c.printed);
    EXPECT_EQ(r.error, c.error);
}

const ProgramCase kPrograms[] = {
    {"print_adds_no_newline", "print(1); print(2);", "12", ""},
    {"recursion", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } print(fib(20));", "6765",
     ""},
    {"var_declares_locals", "var a = 1, b; print(a + \" \" + b);", "1 null", ""},
    {"local_is_an_identifier", "local := 3; print(local * 2);", "6", ""},
    {"new_slot_operator", "t := {}; t.x := 5; print(::t.x);", "5", ""},
    {"arrow_is_a_comparison", "x := 1; print(x <- 1);", "false", ""},
    {"integer_add_wraps", "print(2147483647 + 1);", "-2147483648", ""},
    {"integer_mul_wraps", "print(65536 * 65536);", "0", ""},
    {"int_min_div_minus_one", "print((-2147483647 - 1) / -1);", "-2147483648", ""},
    {"int_min_mod_minus_one", "print((-2147483647 - 1) % -1);", "0", ""},
    {"division_by_zero", "print(1 / 0);", "", "division by zero"},
    {"modulo_by_zero", "print(1 % 0);", "", "division by zero"},
    {"shift_count_low_five_bits", "print((1 << 33) + \" \" + (-8 >> 33) + \" \" + (-1 >>> 28));", "2 -4 15",
     ""},
    {"float_to_int_saturates", "print((1.0e30).tointeger() + \" \" + (-1.0e30).tointeger());",
     "2147483647 -2147483648", ""},
    {"float_formatting", "print(1.0 + \" \" + 0.5 + \" \" + 1.0e20 + \" \" + (1.0 / 3));",
     "1 0.5 1e+20 0.333333", ""},
    {"string_number_conversions",
     "print(\"2.25\".tofloat() + \" \" + \"42\".tointeger() + \" \" + 7.9.tointeger());", "2.25 42 7", ""},
    {"missing_index", "var t = {}; print(t.nope);", "", "the index 'nope' does not exist"},
    {"assert_fails", "assert(1 == 2);", "", "assertion failed"},
    {"wrong_parameter_count", "function f(a) {} f(1, 2);", "", "wrong number of parameters"},
    {"default_parameters", "function f(a, b = 10) { return a + b; } print(f(1) + \" \" + f(1, 2));", "11 3",
     ""},
    {"varargs",
     "function f(...) { var s = 0; for (var i = 0; i < vargc; i++) s += vargv[i]; return s; } print(f(1, 2, "
     "3));",
     "6", ""},
    {"free_variables_by_value", "var x = 1; var f = function() : (x) { return x; }; x = 2; print(f());", "1",
     ""},
    {"try_catch_any_value", "try { throw {code = 7}; } catch (e) { print(e.code); }", "7", ""},
    {"uncaught_throw_integer", "throw 42;", "", "42"},
    {"switch_fallthrough",
     "switch (2) { case 1: print(\"a\"); case 2: print(\"b\"); case 3: print(\"c\"); break; default: "
     "print(\"d\"); }",
     "bc", ""},
    {"foreach_table_sum", "var s = 0; foreach (k, v in {a = 1, b = 2, c = 3}) s += v; print(s);", "6", ""},
    {"class_inheritance",
     "class A { function f() { return \"A\"; } } class B extends A { function g() { return f() + \"B\"; } } "
     "print(B().g());",
     "AB", ""},
    {"class_constructor",
     "class P { x = 0; constructor(v) { x = v; } } var p = P(3); print(p.x + \" \" + (p instanceof P));",
     "3 true", ""},
    {"metamethod_add",
     "class V { n = 0; constructor(a) { n = a; } function _add(o) { return V(n + o.n); } } print((V(1) + "
     "V(2)).n);",
     "3", ""},
    {"delegate_lookup",
     "var d = { function hi() { return \"hi \" + name; } }; var t = delegate d : { name = \"t\" }; "
     "print(t.hi());",
     "hi t", ""},
    {"generator_yields", "function g() { yield 1; yield 2; } foreach (v in g()) print(v);", "12", ""},
    {"generator_resume",
     "function g() { var i = 0; while (true) yield i++; } var x = g(); resume x; print(resume x);", "1", ""},
    {"thread_suspend_wakeup",
     "var t = newthread(function(a) { var b = suspend(a + 1); return b * 2; }); print(t.call(1)); print(\" "
     "\" + t.wakeup(10));",
     "2 20", ""},
    {"array_sort_inconsistent_comparison",
     "var a = [5, 3, 9, 1, 7]; a.sort(function(x, y) { return 1; }); print(a.len());", "5", ""},
    {"array_negative_size", "array(-1);", "", "negative size"},
    {"enum_and_const", "enum E { A, B = 5, C } const K = 3; print(E.A + \" \" + E.C + \" \" + K);", "0 6 3",
     ""},
    {"build_constants", "print(_version_ + \" \" + _charsize_ + _intsize_ + _floatsize_);",
     "Squirrel 2.2.5 stable 144", ""},
    {"weakref_cleared", "var t = {}; var w = t.weakref(); t = null; print(w.ref() == null);", "true", ""},
    {"collect_cycles",
     "function make() { var a = {}; var b = { a = a }; a.b := b; } make(); print(collectgarbage() >= 2);",
     "true", ""},
    // The extra arguments leave with the call, from the root function and from a function with extra
    // arguments of its own (a weak reference in a table slot reads as its target).
    {"extra_argument_released_on_return",
     "function take(a, ...) { return a; }\n"
     "function made() { var t = {}; ::w := t.weakref(); return t; }\n"
     "function inner(...) { take(1, made()); return ::w == null; }\n"
     "take(1, made()); print((::w == null) + \" \" + inner(2, 3));",
     "true true", ""},
};

INSTANTIATE_TEST_SUITE_P(Programs, VmProgramTest, testing::ValuesIn(kPrograms), caseName);

// Operators whose right operand is a constant, and assignments of a computed value to a local, take
// shorter instruction forms: the same results, wraps and error texts as with two variables.
const ProgramCase kConstantOperands[] = {
    {"add_wraps", "var x = 2147483647; print(x + 1);", "-2147483648", ""},
    {"mul_wraps", "var x = 65536; print(x * 65536);", "0", ""},
    {"div_mod_int_and_float", "var x = 7; print(x / 2 + \" \" + x % 3 + \" \" + x / 2.0 + \" \" + x % -4);",
     "3 1 3.5 3", ""},
    {"int_min_by_minus_one", "var x = -2147483647 - 1; print(x / -1 + \" \" + x % -1);", "-2147483648 0", ""},
    {"div_by_zero", "var x = 5; print(x / 0);", "", "division by zero"},
    {"mod_by_zero", "var x = 5; print(x % 0);", "", "division by zero"},
    {"bitwise",
     "var x = 6; print((x & 3) + \" \" + (x | 1) + \" \" + (x ^ 4) + \" \" + (x << 33) + \" \" + "
     "(x >> 1) + \" \" + (-x >>> 28) + \" \" + (-x >> 1));",
     "2 7 2 12 3 15 -3", ""},
    {"bitwise_on_float", "var x = 1.5; print(x & 1);", "", "bitwise op between 'float' and 'integer'"},
    {"float_constants",
     "var x = 1; print(x * 0.5 + \" \" + (x - 0.25) + \" \" + (x / 4.0) + \" \" + (x % 0.75));",
     "0.5 0.75 0.25 0.25", ""},
    {"float_left_int_constant", "var x = 2.5; print((x * 2) + \" \" + (x - 1) + \" \" + (x & 0));", "",
     "bitwise op between 'float' and 'integer'"},
    {"string_joins_constant", "var x = \"a\"; print(x + 1 + \" \" + (x + 2.5));", "a1 a2.5", ""},
    {"null_operand", "var x = null; print(x - 1);", "", "arith op - on between 'null' and 'integer'"},
    {"metamethod_with_constant",
     "var t = delegate { function _sub(o) { return o * 10; } } : {}; print(t - 3);", "30", ""},
    {"compare_with_constants",
     "var x = 5; print((x < 10) + \" \" + (x >= 5.5) + \" \" + (x == 5.0) + \" \" + (x != 5) + \" \" + (x > "
     "-1));",
     "true false true false true", ""},
    {"jump_on_constant_compare",
     "var n = 0.0 / 0.0; var r = \"\"; if (n < 1) r += \"lt\"; if (n >= 1) r += \"ge\"; if (n != 1) r += "
     "\"ne\"; "
     "var s = \"b\"; if (s > \"a\") r += \" gt\"; if (s == \"b\") r += \" eq\"; print(r);",
     "ne gt eq", ""},
    {"compare_error_with_constant", "var t = {}; if (t < 1) print(1);", "",
     "comparison between 'table' and 'integer'"},
    {"loop_with_constant_limit", "var s = 0; for (var i = 0; i < 10; i++) s = s + (i & 1); print(s);", "5",
     ""},
    {"loop_break_continue",
     "var s = 0; for (var i = 0; i < 10; i++) { if (i == 3) continue; if (i == 8) break; s += i; } print(s);",
     "25", ""},
    {"loop_condition_turns_nan",
     "var n = 0; for (var x = 0.0; x < 3; x = (x == 1.0 ? 0.0 / 0.0 : x + 1)) n++; "
     "var m = 0; for (var y = 0.0 / 0.0; y < 1; y += 1) m++; print(n + \" \" + m);",
     "2 0", ""},
    {"loop_step_and_test",
     "var r = \"\"; for (var i = 5; i > 0; i--) r += i; for (var j = 0; j < 6; j = j + 1) { if (j == 2) "
     "continue; "
     "if (j == 4) j = 10; r += \" \" + j; } for (var k = 0; k < 3; k = k - 1) { r += \" \" + k; if (k < -1) "
     "break; } "
     "for (var f = 0.5; f < 3; f++) r += \" \" + f; print(r);",
     "54321 0 1 3 10 0 -1 -2 0.5 1.5 2.5", ""},
    {"loop_step_on_wrong_type", "for (var i = 0; i < 3; i++) i = null;", "",
     "arith op + on between 'null' and 'integer'"},
    {"loop_limit_in_variable", "var k = 4; var s = 0; for (var i = 0; i <= k; i++) s += i; print(s);", "10",
     ""},
    {"assign_computed_to_local",
     "var a = 1; var b = 2; a = a + b; b = a - b; var x = [1, 2]; x = x[1]; var t = { n = { n = 5 } }; "
     "t = t.n; t = t.n; var f = 1.5; f = -f; print(a + \" \" + b + \" \" + x + \" \" + t + \" \" + f);",
     "3 1 2 5 -1.5", ""},
    {"assign_keeps_old_value_on_error", "var a = 1; try { a = a + {}; } catch (e) {} print(a);", "1", ""},
    {"integer_keys_spread_and_delete",
     "var t = {};\n"
     "for (var i = 0; i < 3000; i++) t[i * 1024] := i;\n"
     "for (var i = 0; i < 3000; i++) t[-i - 1] := -i;\n"
     "for (var i = 0; i < 3000; i += 2) delete t[i * 1024];\n"
     "var ok = 0;\n"
     "for (var i = 0; i < 3000; i++) { if ((i % 2 == 0) == !((i * 1024) in t)) ok++; if (t[-i - 1] == -i) "
     "ok++; }\n"
     "print(ok + \" \" + t.len());",
     "6000 4500", ""},
    {"string_keys_survive_rehash",
     "var t = {}; for (var i = 0; i < 2000; i++) t[\"k\" + i] := i;\n"
     "for (var i = 0; i < 2000; i += 3) delete t[\"k\" + i];\n"
     "var s = 0; foreach (k, v in t) s += v; var f = 0; for (var i = 0; i < 2000; i++) if ((\"k\" + i) in t) "
     "f++;\n"
     "print(s + \" \" + f + \" \" + t.len());",
     "1332667 1333 1333", ""},
};

// Calls of a function that has already run: each one still meets what the first call met.
const ProgramCase kRepeatedCalls[] = {
    {"hook_set_later_sees_calls",
     "function f(x) { return x; } f(1); n := 0;\n"
     "setdebughook(function(e, s, l, name) { if (e == 'c' && name == \"f\") ::n++; });\n"
     "f(2); f(3); setdebughook(null); print(::n);",
     "2", ""},
    {"bound_environment",
     "v := 1; function g() { return v; } g(); var o = {v = 7}; var b = g.bindenv(o);\n"
     "print(g() + \" \" + b());",
     "1 7", ""},
    {"defaults_filled", "function f(a, b = 10) { return a + b; } f(1, 2); print(f(1));", "11", ""},
    {"extra_arguments", "function f(a, ...) { return vargc; } f(1); print(f(1, 2, 3));", "2", ""},
    {"too_few_arguments", "function f(a) { return a; } f(1); f();", "", "wrong number of parameters"},
    {"generator_again", "function g() { yield 1; yield 2; } resume g(); var h = g(); print(resume h);", "1",
     ""},
    {"register_dies_on_return",
     "w := null; function f() { var t = {}; ::w = t.weakref(); return 1; } f(); f(); print(::w == null);",
     "true", ""},
    {"error_in_callee_is_caught",
     "function f(x) { return x.nope; } try { f({nope = 1}); f({}); } catch (e) { print(e); }",
     "the index 'nope' does not exist", ""},
};

INSTANTIATE_TEST_SUITE_P(RepeatedCalls, VmProgramTest, testing::ValuesIn(kRepeatedCalls), caseName);

INSTANTIATE_TEST_SUITE_P(ConstantOperands, VmProgramTest, testing::ValuesIn(kConstantOperands), caseName);

// Deep structures and recursion end in an error or success, never a native stack overflow.
TEST(VmLimitsTest, DeepRecursionIsAnErrorNotACrash) {
    ScriptHarness h;
    const ScriptRun r = h.run("function f(n) { return n == 0 ? 0 : 1 + f(n - 1); } print(f(100000));");
    EXPECT_TRUE(r.printed == "100000" || !r.error.empty());
    const ScriptRun forever = h.run("function g() { return g() + 1; } g();");
    EXPECT_EQ(forever.error, "stack overflow");
}

// Every call spends a step, a call of a function that has run before too.
TEST(VmLimitsTest, RepeatedCallsSpendSteps) {
    const char* const source = "function f() { return 1; } f(); f(); f(); f(); f(); f();";
    HSQUIRRELVM vm = sq_open(1024, -1, 0);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(
        vm, source, static_cast<SQInteger>(std::char_traits<char>::length(source)), "calls.nut", SQFalse)));
    vm->stepBudget = 4;
    sq_pushroottable(vm);
    EXPECT_TRUE(SQ_FAILED(sq_call(vm, 1, SQFalse, SQFalse)));
    EXPECT_EQ(lastError(vm), "step budget exhausted");
    sq_close(vm);
}

// Half a million one-slot tables: what fits in the engine's memory, and far more than a freeing by
// recursion would survive.
TEST(VmLimitsTest, DroppingAHalfMillionNodeListIsIterative) {
    ScriptHarness h;
    const ScriptRun r = h.run("var head = null; for (var i = 0; i < 500000; i++) head = { next = head }; "
                              "head = null; print(\"done\");");
    EXPECT_EQ(r.printed, "done");
    EXPECT_EQ(r.error, "");
}

// A thread's frames are charged a page at a time up to the capacity of their array, never past
// it: recursion in a thread ends in "stack overflow" within the capacity.
TEST(VmLimitsTest, AThreadsRecursionStopsAtItsFramesCapacity) {
    ScriptHarness h;
    const ScriptRun r = h.run("function down(n) { ::deepest = n; return down(n + 1) + 0; }\n"
                              "::deepest := 0; ::th := newthread(down);\n"
                              "try { th.call(1); } catch (e) { print(e + \" \" + (::deepest > 29000)); }");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "stack overflow true");
    const Value thread = rootSlot(h.vm(), "th");
    const Value deepest = rootSlot(h.vm(), "deepest");
    ASSERT_TRUE(thread.is(OT_THREAD) && deepest.is(OT_INTEGER));
    // The thread's own function, the frames of the calls, and the native frames kept in reserve.
    constexpr size_t kCapacity = Vm::kMaxThreadFrames + 8;
    EXPECT_LE(thread.as<Vm>()->framesCharged(), kCapacity);
    EXPECT_LE(static_cast<size_t>(deepest.asInteger()) + 8, kCapacity);
}

TEST(VmLimitsTest, MetamethodReentryIsBounded) {
    ScriptHarness h;
    const ScriptRun r = h.run("var d = {}; d._get <- null; d._get = function(k) { return this[k]; }; var t = "
                              "delegate d : {}; t.x;");
    EXPECT_FALSE(r.error.empty());
}

// A metamethod runs on the engine's C stack, called from the middle of an instruction: a thread
// cannot suspend inside it and later wake where it stopped. Suspending there is refused like
// suspending under a native call; the thread's body catches the error and runs to its end, and a
// collection afterwards finds the thread's frames as they are.
struct SuspendCase {
    const char* name;
    const char* operation; // on `c`, an instance of class C, and `t`, a table delegating to d
};

const SuspendCase kSuspendInMetamethods[] = {
    {"add", "c + 1"},
    {"get", "c.missing"},
    {"set", "c.missing = 1"},
    {"cmp", "c < C()"},
    {"tostring", "\"\" + c"},
    {"call", "c()"},
    {"nexti", "foreach (k in c) {}"},
    {"unm", "-c"},
    {"typeof", "typeof c"},
    {"cloned", "clone c"},
    {"delegate_get", "t.missing"},
    {"delegate_set", "t.missing = 1"},
    {"delegate_newslot", "t.fresh := 1"},
    {"delegate_delslot", "delete t.ghost"},
};

void PrintTo(const SuspendCase& c, std::ostream* out) {
    *out << c.operation;
}

class SuspendInMetamethodTest : public testing::TestWithParam<SuspendCase> {};

TEST_P(SuspendInMetamethodTest, IsRefusedAndTheThreadRunsOn) {
    ScriptHarness h;
    const ScriptRun r = h.run(std::string("class C {\n"
                                          "  function _add(o) { ::suspend(1); return 2; }\n"
                                          "  function _get(k) { ::suspend(1); return 2; }\n"
                                          "  function _set(k, v) { ::suspend(1); }\n"
                                          "  function _cmp(o) { ::suspend(1); return 0; }\n"
                                          "  function _tostring() { ::suspend(1); return \"c\"; }\n"
                                          "  function _call(...) { ::suspend(1); return 2; }\n"
                                          "  function _nexti(i) { ::suspend(1); return null; }\n"
                                          "  function _unm() { ::suspend(1); return 2; }\n"
                                          "  function _typeof() { ::suspend(1); return \"C\"; }\n"
                                          "  function _cloned(o) { ::suspend(1); }\n"
                                          "}\n"
                                          "d := {\n"
                                          "  function _get(k) { ::suspend(1); return 2; },\n"
                                          "  function _set(k, v) { ::suspend(1); },\n"
                                          "  function _newslot(k, v) { ::suspend(1); },\n"
                                          "  function _delslot(k) { ::suspend(1); }\n"
                                          "};\n"
                                          "var th = newthread(function() {\n"
                                          "  var c = C(); var t = delegate d : {};\n"
                                          "  try { ") +
                              GetParam().operation +
                              "; } catch (e) { return e; }\n"
                              "  return \"not refused\";\n"
                              "});\n"
                              "var first = th.call();\n"
                              "collectgarbage();\n"
                              "print(first + \", \" + th.getstatus());\n");
    EXPECT_EQ(r.compileError, "");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.printed, "cannot suspend through native calls/metamethods, idle");
}

INSTANTIATE_TEST_SUITE_P(Metamethods, SuspendInMetamethodTest, testing::ValuesIn(kSuspendInMetamethods),
                         [](const testing::TestParamInfo<SuspendCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(VmLimitsTest, MillionNestedParenthesesAreACompileError) {
    ScriptHarness h;
    const std::string source = "print(" + std::string(1000000, '(') + "1" + std::string(1000000, ')') + ");";
    const ScriptRun r = h.run(source);
    EXPECT_NE(r.compileError, "");
}

} // namespace
} // namespace vm_test
} // namespace halvo::script::test

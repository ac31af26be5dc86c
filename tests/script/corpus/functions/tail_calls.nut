function loopy(n) {
    if (n > 0)
        return loopy(n - 1);
    return "bottom";
}
print(loopy(300000) + "\n");
// The rest runs in a thread, whose frame limit (30000) is lower than the root thread's: 40000 calls
// deep shows just as well that tail calls do not grow the stack, at a fraction of the cost.
function isEven(n) { return n == 0 ? true : isOdd(n - 1); }
function isOdd(n) { if (n == 0) return false; return isEven(n - 1); }
function sum(n, acc = 0) {
    if (n == 0)
        return acc;
    return sum(n - 1, acc + n);
}
class Walker {
    steps = 0;
    function walk(n) {
        steps = steps + 1;
        if (n == 0)
            return steps;
        return walk(n - 1);
    }
}
function spread(...) {
    if (vargc == 0)
        return "empty";
    return vargc == 1 ? spread() : spread(vargv[1]);
}
function waiter(n) {
    if (n == 0)
        return suspend("waiting") + 1;
    return waiter(n - 1);
}
function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); }
function thrower(n) { throw "thrown " + n; }
function guarded(n) {
    try {
        return thrower(n);
    } catch (e) {
        return "caught " + e;
    }
}
function native(s) { return s.toupper(); }
function makeOne() { return Walker(); }
function gen() { yield 1; yield 2; }
function startGen() { return gen(); }
function callerName() {
    var l = 0, s = ::getstackinfos(l);
    while (s == null || s.func != "callerName")
        s = ::getstackinfos(++l);
    return ::getstackinfos(l + 1).func;
}
function viaTail() { return callerName(); }
function viaCall() { var name = callerName(); return name; }

function inThread() {
    // Mutual recursion, arguments moved down (defaults and varargs too), a method.
    print(isOdd(40001) + " " + sum(40000) + " " + Walker().walk(40000) + " " + spread(1, 2) + "\n");
    // Not a tail call: the frame limit and its catchable error stay for plain recursion.
    try {
        deep(40000);
        print("no limit\n");
    } catch (e) {
        print(e + "\n");
    }
    // Inside try the call is not a tail call: the trap still catches what the callee throws.
    print(guarded(3) + "\n");
    // A native, a class and a generator function in tail position run as ordinary calls.
    var g = startGen();
    print(native("abc") + " " + typeof makeOne() + " " + resume g + " " + resume g + "\n");
    // The replaced frame is gone from the call stack: the tail-called function's caller shows.
    print(viaTail() + " " + viaCall() + "\n");
    // A thread suspended deep in tail calls wakes up where it stood.
    return waiter(40000);
}
var t = newthread(inThread);
print(t.call() + "\n");
print(t.wakeup(41) + "\n");

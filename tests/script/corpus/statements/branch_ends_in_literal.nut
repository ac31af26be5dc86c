// A branch or loop body that is one statement ending in a table, function or class literal, closed by
// ';', is followed by else or while like any other, whether it is an expression, a return, a yield
// or a throw.
function pick(c) {
    var x;
    if (c) x = { a = 1 }; else x = { a = 2 };
    return x.a;
}
print(pick(true) + " " + pick(false) + "\n");
function pickFunction(c) {
    var f;
    if (c) f = function() { return "first"; }; else f = function() { return "second"; };
    return f();
}
print(pickFunction(true) + " " + pickFunction(false) + "\n");
function pickClass(c) {
    var k;
    if (c) k = class { n = "one" }; else k = class { n = "two" };
    return k().n;
}
print(pickClass(true) + " " + pickClass(false) + "\n");
var count = 0, last = null;
do last = { n = ++count }; while (count < 3);
print(last.n + "\n");
do last = function() { return 3; }; while (false);
print(last() + "\n");
var arr;
if (count == 3) arr = [1, 2]; else arr = [];
print(arr.len() + "\n");
function pickReturned(c) {
    if (c) return { a = 1 }; else return { a = 2 };
}
print(pickReturned(true).a + " " + pickReturned(false).a + "\n");
function pickYielded(c) {
    if (c) yield function() { return "yielded first"; }; else yield function() { return "yielded second"; };
}
print((resume pickYielded(true))() + " " + (resume pickYielded(false))() + "\n");
function pickThrown(c) {
    try {
        if (c) throw class { n = "thrown one" }; else throw class { n = "thrown two" };
    } catch (e) {
        return e().n;
    }
}
print(pickThrown(true) + " " + pickThrown(false) + "\n");

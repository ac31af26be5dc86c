// A delegate that would make a chain loop back to its table is refused when it is set, with a script
// error; the table keeps the delegate it had.
function attempt(f) {
    try {
        f();
        return "set";
    } catch (e) {
        return e;
    }
}
var a = { name = "a" };
print("self: " + attempt(function() : (a) { delegate a : a; }) + "\n");
var b = delegate a : { name = "b" };
var c = delegate b : { name = "c" };
print("three: " + attempt(function() : (a, c) { delegate c : a; }) + "\n");
print("a keeps: " + (a.parent == null) + ", c reads " + c.parent.parent.name + "\n");
// The loop is found however long the chain.
var top = c;
for (var i = 0; i < 3000; i++)
    top = delegate top : { name = "t" + i };
print("long: " + attempt(function() : (a, top) { delegate top : a; }) + "\n");
var old = { name = "old" };
delegate old : b;
print("middle: " + attempt(function() : (b, top) { delegate top : b; }) + ", b reads " + b.parent.name + "\n");
// Delegates that close no loop are accepted: another chain, a fresh table, none.
print("other: " + attempt(function() : (b, a) { delegate a : b; }) + "\n");
print("fresh: " + attempt(function() : (a) { delegate a : {}; }) + "\n");
print("cleared: " + attempt(function() : (c) { delegate null : c; }) + ", " + (c.parent == null) + "\n");

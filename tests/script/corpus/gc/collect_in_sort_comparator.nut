// A collection asked for while a native runs script code must not touch what the native still holds:
// here the comparator empties the array being sorted, and the arguments array of acall.
function fill() {
    var a = [];
    for (var i = 0; i < 16; ++i)
        a.append({ key = (i * 7) % 16, name = "e" + i });
    return a;
}
::sorted := fill();
::collected := false;
::emptySeen := 0;
::sorted.sort(function(x, y) {
    if (!::collected) {
        ::collected = true;
        ::sorted.clear();
        collectgarbage();
    }
    if (!("key" in x) || !("key" in y))
        ++::emptySeen;
    return x.key - y.key;
});
print(::emptySeen + " empty elements seen\n");
var keys = "", whole = 0;
foreach (e in ::sorted) {
    keys += e.key + " ";
    if ("name" in e && e.name == "e" + ((e.key * 7) % 16))
        ++whole;
}
print(keys + "\n");
print(whole + " of " + ::sorted.len() + " whole\n");
function makeHeld() {
    var t = { v = "kept" };
    t.self := t; // a cycle: only its count says that something still holds it
    return t;
}
::heldArgs := [null, makeHeld()];
function readAfter(t) {
    ::heldArgs.clear();
    collectgarbage();
    return t.v + " " + (t.self == t);
}
print(readAfter.acall(::heldArgs) + "\n");

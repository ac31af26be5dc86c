class C {}
function gen() { yield 1; }
var values = [null, 1, 1.5, true, "s", {}, [], function() {}, print, C, C(), gen(), newthread(function() {})];
foreach (v in values) print((typeof v) + "\n");
// Kept in a local: in a container a weak reference reads as its target.
var w = {}.weakref();
print((typeof w) + "\n");

class C {}
function gen() { yield 1; }
var values = [null, 1, 1.5, true, "s", {}, [], function() {}, print, C, C(), gen(), newthread(function() {}), {}.weakref()];
foreach (v in values) print((typeof v) + "\n");

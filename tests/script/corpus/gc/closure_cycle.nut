function makeCycle() {
    var t = {};
    t.f := function() { return 1; }.bindenv(t);
    t.g := function() : (t) { return t; };
    return t.weakref();
}
function alive(w) { return w.ref() != null; }
var w = makeCycle();
collectgarbage();
print(alive(w) + "\n");

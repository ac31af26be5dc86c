function makeCycle() {
    var a = {};
    a.self := a;
    return a.weakref();
}
function alive(w) { return w.ref() != null; }
var w = makeCycle();
print(alive(w) + "\n");
collectgarbage();
print(alive(w) + "\n");

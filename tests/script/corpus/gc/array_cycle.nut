function makeCycle() {
    var x = [], y = [];
    x.append(y);
    y.append(x);
    return x.weakref();
}
function alive(w) { return w.ref() != null; }
var w = makeCycle();
print(alive(w) + "\n");
collectgarbage();
print(alive(w) + "\n");

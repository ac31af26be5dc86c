class Node { other = null; }
function makeCycle() {
    var a = Node(), b = Node();
    a.other = b;
    b.other = a;
    return a.weakref();
}
function alive(w) { return w.ref() != null; }
var w = makeCycle();
print(alive(w) + "\n");
collectgarbage();
print(alive(w) + "\n");

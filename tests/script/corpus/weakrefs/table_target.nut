function scenario() {
    var t = { v = 1 };
    var w = t.weakref();
    print((typeof w) + "\n");
    print((w.ref() == t) + "\n");
    print(w.ref().v + "\n");
    return w;
}
var w = scenario();
print((w.ref() == null) + "\n");
print((typeof w) + "\n");

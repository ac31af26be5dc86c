class V {
    items = null;
    n = 0;
    constructor() { items = []; }
}
var a = V();
a.n = 5;
var b = clone a;
b.n = 6;
print(a.n + " " + b.n + "\n");
print((b.getclass() == V) + "\n");
print((a.items == b.items) + "\n");

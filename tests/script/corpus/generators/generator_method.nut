class Seq {
    items = null;
    constructor() { items = ["x", "y"]; }
    function each() { foreach (v in items) yield v; }
}
var s = Seq();
var g = s.each();
print((resume g) + (resume g) + "\n");

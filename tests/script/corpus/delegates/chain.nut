var a = { fromA = "A" };
var b = delegate a : { fromB = "B" };
var c = delegate b : { fromC = "C" };
print(c.fromA + c.fromB + c.fromC + "\n");
print((c.parent.parent == a) + "\n");

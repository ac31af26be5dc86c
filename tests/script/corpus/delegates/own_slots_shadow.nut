var d = { v = "delegate" };
var t = delegate d : { v = "own" };
print(t.v + "\n");
var u = delegate d : {};
print(u.v + "\n");

var d = { function hi() { return "hi " + name; } };
var t = delegate d : { name = "t" };
var c = clone t;
c.name = "c";
print(c.hi() + "\n");
print(t.hi() + "\n");
print((c.parent == d) + "\n");

var t = { name = "t", function who() { return name; } };
var u = { name = "u" };
u.who := t.who;
print(t.who() + " " + u.who() + "\n");

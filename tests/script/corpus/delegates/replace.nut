var d1 = { who = "one" };
var d2 = { who = "two" };
var t = delegate d1 : {};
print(t.who + "\n");
delegate d2 : t;
print(t.who + "\n");
var same = delegate d1 : t;
print((same == t) + " " + t.who + "\n");

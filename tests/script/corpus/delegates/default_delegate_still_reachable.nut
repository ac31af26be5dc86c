var d = { extra = 1 };
var t = delegate d : { a = 1, b = 2 };
print(t.len() + "\n");
print(t.rawin("extra") + " " + t.rawin("a") + "\n");
print((typeof t.weakref()) + "\n");

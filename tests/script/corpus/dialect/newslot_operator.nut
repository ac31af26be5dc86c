params := {};
print((typeof ::params) + "\n");
params.gain := 3;
print(params.gain + "\n");
var t = {};
t.a := 1;
t["b"] := 2;
print((t.a + t.b) + "\n");
print(("params" in getroottable()) + "\n");

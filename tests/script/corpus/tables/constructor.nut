var t = { a = 1, b = "two", ["c"] = 3, [4] = "four", function f() { return "f"; } };
print(t.a + " " + t.b + " " + t.c + " " + t[4] + " " + t.f() + "\n");
print(t.len() + "\n");
var empty = {};
print(empty.len() + "\n");
var lines = {
    x = 1
    y = 2
};
print((lines.x + lines.y) + "\n");

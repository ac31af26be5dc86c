var t = { a = 1, b = null };
print(("a" in t) + "\n");
print(("b" in t) + "\n");
print(("c" in t) + "\n");
var arr = [5, 6];
print((0 in arr) + "\n");
print((1 in arr) + "\n");
print((2 in arr) + "\n");
print((5 in arr) + "\n");
class C { x = 1; function m() {} }
print(("x" in C()) + "\n");
print(("m" in C) + "\n");
print(("q" in C()) + "\n");

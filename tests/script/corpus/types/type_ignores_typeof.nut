class P { function _typeof() { return "Point"; } }
var p = P();
print(type(p) + "\n");
print((typeof p) + "\n");
print(type(1) + "\n");
print(type("x") + "\n");
print(type(null) + "\n");
print(type([]) + "\n");

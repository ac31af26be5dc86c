var t = { v = 1 };
var g = function() : (t) { t.v++; return t.v; };
g();
print(t.v + "\n");
t = { v = 50 };
print(g() + "\n");
print(t.v + "\n");

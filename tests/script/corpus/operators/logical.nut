print((null || "x") + "\n");
print(("a" || "b") + "\n");
print(("a" && "b") + "\n");
print((null && 1) + "\n");
print((!null) + "\n");
print((!5) + "\n");
print((typeof !0) + "\n");
calls := 0;
function touch() { ::calls++; return true; }
var r = false && touch();
r = true || touch();
print(calls + "\n");
r = true && touch();
r = false || touch();
print(calls + "\n");

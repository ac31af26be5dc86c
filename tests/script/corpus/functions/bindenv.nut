var obj = { v = "bound" };
function getv() { return v; }
var bound = getv.bindenv(obj);
print(bound() + "\n");
var other = { v = "other", f = bound };
print(other.f() + "\n");
print((typeof bound) + "\n");

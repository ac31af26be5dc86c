var a = 10;
var b = a * 2, c = b + 1;
print(a + " " + b + " " + c + "\n");
print(("a" in getroottable()) + "\n");
var unset;
print(unset + "\n");

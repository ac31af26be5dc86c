var local = 5;
print((local + 1) + "\n");
var t = { local = "slot" };
print(t.local + "\n");
function twice(local) { return local * 2; }
print(twice(4) + "\n");

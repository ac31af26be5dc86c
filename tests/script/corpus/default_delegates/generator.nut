function g() { yield 1; }
var v = g();
foreach (n in ["getstatus", "weakref", "tostring"]) print(n + " " + (typeof v[n]) + "\n");

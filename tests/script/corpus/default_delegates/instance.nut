class K {}
var v = K();
foreach (n in ["getclass", "rawin", "weakref", "tostring"]) print(n + " " + (typeof v[n]) + "\n");

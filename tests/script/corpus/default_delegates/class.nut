class K {}
var v = K;
foreach (n in ["instance", "getattributes", "setattributes", "rawin", "weakref", "tostring"]) print(n + " " + (typeof v[n]) + "\n");

var target = {};
var v = target.weakref();
foreach (n in ["ref", "weakref", "tostring"]) print(n + " " + (typeof v[n]) + "\n");

var v = true;
foreach (n in ["tofloat", "tointeger", "tostring", "weakref"]) print(n + " " + (typeof v[n]) + "\n");

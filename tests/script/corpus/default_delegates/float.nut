var v = 2.5;
foreach (n in ["tofloat", "tostring", "tointeger", "tochar", "weakref"]) print(n + " " + (typeof v[n]) + "\n");

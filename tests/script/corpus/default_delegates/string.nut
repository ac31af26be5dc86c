var v = "text";
foreach (n in ["len", "tointeger", "tofloat", "tostring", "slice", "find", "tolower", "toupper", "weakref"]) print(n + " " + (typeof v[n]) + "\n");

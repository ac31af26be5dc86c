var v = {};
foreach (n in ["len", "rawget", "rawset", "rawdelete", "rawin", "weakref", "tostring", "clear"]) print(n + " " + (typeof v[n]) + "\n");

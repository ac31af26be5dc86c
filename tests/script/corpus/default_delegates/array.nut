var v = [];
foreach (n in ["len", "append", "extend", "pop", "top", "insert", "remove", "resize", "sort", "reverse", "slice", "weakref", "tostring", "clear"]) print(n + " " + (typeof v[n]) + "\n");

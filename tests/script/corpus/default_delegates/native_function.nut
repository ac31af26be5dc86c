var v = print;
foreach (n in ["call", "pcall", "acall", "pacall", "weakref", "tostring", "bindenv"]) print(n + " " + (typeof v[n]) + "\n");

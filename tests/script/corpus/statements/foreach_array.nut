var a = ["x", "y", "z"];
foreach (i, v in a) print(i + ":" + v + "\n");
foreach (v in a) print(v);
print("\n");
foreach (v in []) print("never\n");

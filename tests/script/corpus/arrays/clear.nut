var a = [1, 2, 3];
a.clear();
print(a.len() + "\n");
a.append("x");
print(a.len() + " " + a[0] + "\n");

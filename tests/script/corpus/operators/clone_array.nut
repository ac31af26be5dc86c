var a = [1, 2, 3];
var b = clone a;
b[0] = 10;
b.append(4);
print(a.len() + " " + a[0] + "\n");
print(b.len() + " " + b[0] + "\n");

var a = [1, "two", 3.5, null, [5]];
print(a.len() + "\n");
print(a[1] + " " + a[2] + " " + a[3] + " " + a[4][0] + "\n");
a[0] = "one";
print(a[0] + "\n");
print([].len() + "\n");
var i = 2;
print(a[i] + " " + a[i - 1] + "\n");

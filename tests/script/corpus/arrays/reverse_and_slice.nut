function join(a) {
    var s = "";
    foreach (i, v in a) s += (i > 0 ? " " : "") + v;
    return s;
}
var a = [1, 2, 3, 4, 5];
a.reverse();
print(join(a) + "\n");
var b = [10, 20, 30, 40, 50];
print(join(b.slice(1, 3)) + "\n");
print(join(b.slice(2)) + "\n");
print(join(b.slice(-2)) + "\n");
print(join(b.slice(1, -1)) + "\n");
print(b.slice(0, 0).len() + "\n");
try {
    b.slice(3, 9);
    print("sliced\n");
} catch (e) {
    print("slice refused\n");
}
print(b.len() + "\n");

function join(a) {
    var s = "";
    foreach (v in a) s += v + ",";
    return s;
}
var a = ["a", "c"];
a.insert(1, "b");
a.insert(0, "start");
print(join(a) + "\n");
a.remove(0);
a.remove(1);
print(join(a) + "\n");
try {
    a.remove(5);
    print("removed\n");
} catch (e) {
    print("remove refused\n");
}
try {
    a.insert(9, "x");
    print("inserted\n");
} catch (e) {
    print("insert refused\n");
}
print(join(a) + "\n");

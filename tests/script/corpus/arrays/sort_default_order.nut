function join(a) {
    var s = "";
    foreach (i, v in a) s += (i > 0 ? " " : "") + v;
    return s;
}
var a = [5, 3, 9, 1, 7];
a.sort();
print(join(a) + "\n");
var w = ["pear", "apple", "fig"];
w.sort();
print(join(w) + "\n");
var m = [2.5, 1, 2];
m.sort();
print(join(m) + "\n");
var e = [];
e.sort();
print(e.len() + "\n");

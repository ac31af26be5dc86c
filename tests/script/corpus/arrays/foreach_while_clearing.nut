var a = [1, 2, 3, 4];
var seen = 0;
foreach (v in a) {
    seen++;
    a.clear();
}
print(seen + " " + a.len() + "\n");
var t = { x = 1, y = 2, z = 3 };
foreach (k, v in t) t.clear();
print(t.len() + "\n");

var t = { a = 1, b = 2, c = 3 };
var keys = [];
var sum = 0;
foreach (k, v in t) {
    keys.append(k);
    sum += v;
}
keys.sort();
var s = "";
foreach (k in keys) s += k;
print(s + " " + sum + "\n");
var values = 0;
foreach (v in t) values += v;
print(values + "\n");

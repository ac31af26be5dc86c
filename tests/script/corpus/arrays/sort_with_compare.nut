function join(a) {
    var s = "";
    foreach (i, v in a) s += (i > 0 ? " " : "") + v;
    return s;
}
var a = [5, 3, 9, 1, 7];
a.sort(function(x, y) { return x > y ? -1 : (x < y ? 1 : 0); });
print(join(a) + "\n");
var people = [{ n = "b", age = 30 }, { n = "a", age = 20 }, { n = "c", age = 25 }];
people.sort(function(p, q) { return p.age - q.age; });
var names = "";
foreach (p in people) names += p.n;
print(names + "\n");

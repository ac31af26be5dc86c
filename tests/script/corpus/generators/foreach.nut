function evens(limit) {
    for (var i = 0; i < limit; i += 2) yield i;
}
var s = "";
foreach (v in evens(9)) if (v != null) s += v + " ";
print(s + "\n");

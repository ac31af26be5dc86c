function count(...) { return vargc; }
function sum(...) {
    var s = 0;
    for (var i = 0; i < vargc; i++) s += vargv[i];
    return s;
}
function first(a, ...) { return a + ":" + vargc; }
print(count() + " " + count(1, 2, 3) + "\n");
print(sum(1, 2, 3, 4) + "\n");
print(first("x", 1, 2) + "\n");
print(first("y") + "\n");

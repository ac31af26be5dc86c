function g() {
    yield 1;
    yield 2;
    return 99;
}
var s = "";
foreach (v in g()) s += v + " ";
print(s + "\n");
var count = 0;
foreach (i, v in g()) count += i;
print(count + "\n");

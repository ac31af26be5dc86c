for (var i = 0, j = 10; i < j; i++, j--) {
    if (i == 3) print(i + " " + j + "\n");
}
var n = 0;
for (var a = 0, b = 0; a < 3; a++, b += 2) n = a + b;
print(n + "\n");

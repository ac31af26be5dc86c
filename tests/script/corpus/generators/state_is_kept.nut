function fibs() {
    var a = 0, b = 1;
    while (true) {
        yield a;
        var t = a + b;
        a = b;
        b = t;
    }
}
var g = fibs();
var out = "";
for (var i = 0; i < 10; i++) out += (resume g) + ",";
print(out + "\n");

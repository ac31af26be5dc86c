var a = [];
for (var i = 0; i < 50; i++) a.append((i * 37) % 50);
a.sort(function(x, y) { return 1; });
var sum = 0;
foreach (v in a) sum += v;
print(a.len() + " " + sum + "\n");
a.sort(function(x, y) { return (x * 7 + y * 3) % 3 - 1; });
sum = 0;
foreach (v in a) sum += v;
print(a.len() + " " + sum + "\n");
try {
    a.sort(function(x, y) { throw "stop"; });
} catch (e) {
    print(e + "\n");
}
print(a.len() + "\n");

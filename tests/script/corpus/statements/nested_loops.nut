var hits = 0;
for (var i = 0; i < 3; i++) {
    for (var j = 0; j < 3; j++) {
        if (j == 2) break;
        hits++;
    }
}
print(hits + "\n");
var pairs = "";
foreach (a in [1, 2]) foreach (b in ["x", "y"]) pairs += a + b + " ";
print(pairs + "\n");

var a = [1, 2, 3];
var seen = 0;
foreach (i, v in a) {
    seen++;
    if (i == 0) a.resize(1);
}
print(a.len() + " " + seen + "\n");
var b = [1];
foreach (v in b) if (b.len() < 10) b.append(v + 1);
print(b.len() + " " + b[9] + "\n");

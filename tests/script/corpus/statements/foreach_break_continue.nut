var out = "";
foreach (v in [1, 2, 3, 4, 5, 6]) {
    if (v == 2) continue;
    if (v == 5) break;
    out += v;
}
print(out + "\n");

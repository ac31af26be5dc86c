function none() { return; }
function nothing() {}
function value() { return 42; }
function early(n) {
    if (n > 0) return "positive";
    return "other";
}
print(none() + " " + nothing() + " " + value() + "\n");
print(early(1) + " " + early(-1) + "\n");

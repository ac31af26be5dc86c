function scale(v, factor = 2) { return v * factor; }
print(scale(5) + " " + scale(5, 3) + "\n");
function label(a, b = "b", c = "c") { return a + b + c; }
print(label("a") + " " + label("a", "B") + " " + label("a", "B", "C") + "\n");

// Conversions the library does not offer, oversized fields, missing and mistyped arguments.
var cases = [
    ["%n", 1], ["%p", 1], ["%a", 1.0], ["%ld", 1], ["%*d", 1], ["%100d", 1], ["%.100f", 1.0],
    ["%d", "text"], ["%s", 12], ["%f", "x"], ["%d %d", 1], ["%", 1], ["%5", 1],
];
foreach (c in cases) {
    try {
        print(c[0] + " -> " + format(c[0], c[1]) + "\n");
    } catch (e) {
        print(c[0] + " -> " + e + "\n");
    }
}
print(format("%99d|", 1).len() + "\n");
print(format("%.99f", 1.0).len() + "\n");

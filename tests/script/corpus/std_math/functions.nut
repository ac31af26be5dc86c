// Each function on a value with an exact or well-known result; floats print with %g's six digits.
var cases = [
    ["sqrt(16)", sqrt(16)], ["sin(0)", sin(0)], ["cos(0)", cos(0)], ["tan(0)", tan(0)],
    ["asin(1)", asin(1)], ["acos(1)", acos(1)], ["atan(1)", atan(1)], ["atan2(1, -1)", atan2(1, -1)],
    ["log(1)", log(1)], ["log10(1000)", log10(1000)], ["exp(0)", exp(0)], ["pow(2, 10)", pow(2, 10)],
    ["floor(-1.5)", floor(-1.5)], ["ceil(-1.5)", ceil(-1.5)], ["fabs(-2.25)", fabs(-2.25)],
    ["abs(-7)", abs(-7)], ["abs(7)", abs(7)], ["PI", PI],
];
foreach (c in cases)
    print(c[0] + " = " + c[1] + " (" + typeof c[1] + ")\n");
// The smallest integer has no positive counterpart: abs wraps to itself.
print("abs(min) = " + abs(-2147483647 - 1) + "\n");
print("abs(1.9) = " + abs(1.9) + "\n");

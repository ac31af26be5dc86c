var min = -2147483647 - 1;
var minusOne = -1;
print((min / minusOne) + "\n");
print((min % minusOne) + "\n");
print((min / 2) + "\n");
print((min % 3) + "\n");
var q = min;
q /= minusOne;
print(q + "\n");

var big = 16777216.0;
print((big + 1.0 == big) + "\n");
print((16777217).tofloat().tointeger() + "\n");
print(((0.1 + 0.2) == 0.3) + "\n");
print((1.0e38 * 10.0) + "\n");
print((-1.0e38 * 10.0) + "\n");
print((2147483647).tofloat() + "\n");

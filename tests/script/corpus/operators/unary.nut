var x = 5;
print((-x) + "\n");
print((- -x) + "\n");
print((-(1.5)) + "\n");
print((~x) + "\n");
print((!x) + "\n");
try {
    var s = -"a";
    print(s + "\n");
} catch (e) {
    print("refused\n");
}

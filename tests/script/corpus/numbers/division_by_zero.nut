var zero = 0;
try {
    var x = 1 / zero;
    print(x + "\n");
} catch (e) {
    print(e + "\n");
}
try {
    var y = 5 % zero;
    print(y + "\n");
} catch (e) {
    print(e + "\n");
}
var r = 7 / zero;
print("not reached\n");

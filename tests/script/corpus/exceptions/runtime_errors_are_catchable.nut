try {
    var t = {};
    var v = t.missing;
} catch (e) {
    print(e + "\n");
}
try {
    assert(1 == 2);
} catch (e) {
    print(e + "\n");
}
try {
    var zero = 0;
    var q = 10 / zero;
} catch (e) {
    print(e + "\n");
}
print("still running\n");

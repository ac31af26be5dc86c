var x = 5;
try {
    x();
    print("called\n");
} catch (e) {
    print("refused\n");
}
var t = {};
try {
    t.missing();
    print("called\n");
} catch (e) {
    print(e + "\n");
}
try {
    null();
    print("called\n");
} catch (e) {
    print("refused\n");
}

class R { a = 1; }
var r = R();
try {
    r.b = 2;
    print("set\n");
} catch (e) {
    print(e + "\n");
}
try {
    r.b := 2;
    print("created\n");
} catch (e) {
    print("no new slots\n");
}
try {
    print(r.zz + "\n");
} catch (e) {
    print(e + "\n");
}

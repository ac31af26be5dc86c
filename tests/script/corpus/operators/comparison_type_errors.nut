try {
    var r = 1 < "a";
    print(r + "\n");
} catch (e) {
    print("refused\n");
}
try {
    var r = null < 1;
    print(r + "\n");
} catch (e) {
    print("refused\n");
}
try {
    var r = "a" >= [];
    print(r + "\n");
} catch (e) {
    print("refused\n");
}

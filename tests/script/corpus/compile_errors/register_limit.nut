function locals(n) {
    var s = "";
    for (var i = 0; i < n; i++) s += "var v" + i + " = " + i + ";\n";
    return s + "return v" + (n - 1) + ";";
}
try {
    print(compilestring(locals(200))() + "\n");
} catch (e) {
    print("200 refused\n");
}
try {
    compilestring(locals(300));
    print("300 compiled\n");
} catch (e) {
    print("300 refused\n");
}

var sources = [
    "var c = 'ab';",
    "var c = '';",
    "var s = \"abc",
    "var s = \"ab\ncd\";",
    "/* never closed",
    "var x = 0x;",
    "var f = 1e5;",
];
foreach (i, s in sources) {
    try {
        compilestring(s);
        print(i + " compiled\n");
    } catch (e) {
        print(i + " refused\n");
    }
}

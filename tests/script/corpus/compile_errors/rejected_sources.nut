var sources = [
    "var = 1;",
    "var x = ;",
    "break;",
    "continue;",
    "function (",
    "if (1) else",
    "{",
    "x = 1 +",
    "class {",
    "var a = [1, 2;",
    "return 1 2;",
    "foreach (x) {}",
    "var t = { a = };",
    "try { } ",
];
foreach (i, s in sources) {
    try {
        compilestring(s);
        print(i + " compiled\n");
    } catch (e) {
        print(i + " refused\n");
    }
}

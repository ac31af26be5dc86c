var sources = [
    "var x = 1;",
    "var local = 2; return local;",
    "params := {}; params.a := 1;",
    "function f(a, ...) { return vargc; }",
    "class A { </ k = 1 /> v = 2; static s = 3; constructor() {} }",
    "const C = 1; enum E { a, b }",
    "var a = 1 << 2 <= 4;",
    "var g = function() : (a) { return a; };",
    "switch (1) { case 1: break; default: }",
    "try { throw 1; } catch (e) { }",
    "var d = delegate {} : {};",
    "# 10 \"x.nut\"\nvar y = 2;",
];
foreach (i, s in sources) {
    try {
        compilestring(s);
        print(i + " compiled\n");
    } catch (e) {
        print(i + " refused: " + e + "\n");
    }
}

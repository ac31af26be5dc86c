class Multiplier {
    k = 0;
    constructor(n) { k = n; }
    function _call(original, x) { return x * k; }
}
var triple = Multiplier(3);
print(triple(14) + "\n");
var d = { function _call(original, a, b) { return a + b; } };
var t = delegate d : {};
print(t(2, 3) + "\n");

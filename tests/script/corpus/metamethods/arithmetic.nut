class Vec {
    x = 0;
    y = 0;
    constructor(a, b) {
        x = a;
        y = b;
    }
    function _add(o) { return Vec(x + o.x, y + o.y); }
    function _sub(o) { return Vec(x - o.x, y - o.y); }
    function _mul(s) { return Vec(x * s, y * s); }
    function _div(s) { return Vec(x / s, y / s); }
    function _modulo(s) { return Vec(x % s, y % s); }
    function _unm() { return Vec(-x, -y); }
    function str() { return "(" + x + "," + y + ")"; }
}
var a = Vec(6, 8), b = Vec(1, 2);
print((a + b).str() + "\n");
print((a - b).str() + "\n");
print((a * 2).str() + "\n");
print((a / 2).str() + "\n");
print((a % 5).str() + "\n");
print((-a).str() + "\n");

var Point = class {
    x = 0;
    y = 0;
    constructor(a, b) {
        x = a;
        y = b;
    }
    function sum() { return x + y; }
};
print(Point(3, 4).sum() + "\n");
var ns = {};
ns.Item := class { id = 42; };
print(ns.Item().id + "\n");

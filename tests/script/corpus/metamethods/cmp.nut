class Money {
    v = 0;
    constructor(n) { v = n; }
    function _cmp(o) {
        if (v < o.v) return -1;
        if (v > o.v) return 1;
        return 0;
    }
}
var a = Money(1), b = Money(2), c = Money(1);
print((a < b) + " " + (a > b) + " " + (a <= c) + " " + (b >= a) + "\n");
var list = [Money(3), Money(1), Money(2)];
list.sort();
print(list[0].v + " " + list[1].v + " " + list[2].v + "\n");

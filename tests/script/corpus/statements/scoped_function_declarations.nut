Tools := {};
function Tools::double(x) { return x * 2; }
Tools.Inner := {};
function Tools::Inner::triple(x) { return x * 3; }
print(Tools.double(4) + " " + Tools.Inner.triple(4) + "\n");
class Shape {}
function Shape::area() { return 7; }
print(Shape().area() + "\n");

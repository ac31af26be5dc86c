class Base {
    name = "base";
    constructor(n) { name = n; }
}
class Derived extends Base {
    tail = "";
    constructor(n) {
        ::Base.constructor(n + "!");
        tail = name;
    }
}
var a = Derived("a");
var b = Derived("b");
print(a.name + " " + a.tail + " " + b.name + " " + b.tail + "\n");
print(Base.name + " " + Base("c").name + " " + Base.name + "\n");

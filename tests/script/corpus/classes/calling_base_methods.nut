class Base {
    function greet() { return "base"; }
}
class Derived extends Base {
    function greet() { return "derived+" + Base.greet.call(this); }
}
print(Derived().greet() + "\n");
class Third extends Derived {}
print(Third().greet() + "\n");

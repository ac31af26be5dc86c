class Base {
    function _inherited(attributes) { ::print("inherited\n"); }
}
class Child extends Base {}
print("after\n");
print((Child() instanceof Base) + "\n");

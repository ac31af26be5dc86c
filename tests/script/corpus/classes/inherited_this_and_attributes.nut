// _inherited runs in the new class (`this`) with the new class's attributes as its one argument,
// when the class is made: before its own members exist.
log := [];
class Base {
    tag = "base";
    function _inherited(attributes) {
        ::log.append(this);
        ::log.append(attributes);
        ::log.append(this.rawin("extra"));
    }
}
class Child extends Base </ colour = "red" /> {
    extra = 1;
}
print((log[0] == Child) + " " + (log[0] == Base) + " " + log[1].colour + " " + log[2] + "\n");
class Plain extends Base {}
print((log[3] == Plain) + " " + (log[4] == null) + " " + log.len() + "\n");
class Grandchild extends Child {}
print((log[6] == Grandchild) + " " + log.len() + "\n");

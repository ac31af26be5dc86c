// _cloned runs once per clone, after the copy is made: `this` is the clone, already holding the
// original's values, and the one argument is the original, which it leaves as it was.
class Box {
    items = null;
    seen = null;
    constructor() { items = [1, 2]; }
    function _cloned(original) {
        seen = items.len() + " " + (original.items == items) + " " + (original != this);
        items = clone original.items;
        items.append(3);
    }
}
var a = Box();
var b = clone a;
print(b.seen + " " + a.items.len() + " " + b.items.len() + " " + (a.seen == null) + "\n");
var td = { function _cloned(original) { ::print("cloned " + original.n + " " + this.n + "\n"); } };
var t = delegate td : { n = 7 };
var u = clone t;
u.n = 8;
var w = clone u;
print(w.n + "\n");

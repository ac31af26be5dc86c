class Track {
    id = 0;
    copies = 0;
    function _cloned(original) {
        id = original.id + 100;
        copies = original.copies + 1;
    }
}
var a = Track();
a.id = 1;
var b = clone a;
print(a.id + " " + b.id + " " + b.copies + "\n");
var td = { function _cloned(original) { rawset("copied", original.n); } };
var t = delegate td : { n = 7 };
var c = clone t;
print(c.copied + " " + t.rawin("copied") + "\n");

class Note {
    pitch = "A4";
    function _tostring() { return "Note(" + pitch + ")"; }
}
var n = Note();
print(n.tostring() + "\n");
print(("" + n) + "\n");
print(n);
print("\n");
var d = { function _tostring() { return "tbl"; } };
var t = delegate d : {};
print(("" + t) + "\n");

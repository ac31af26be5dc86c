class C { x = 3; }
function scenario() {
    var c = C();
    var f = function() { return "f"; };
    var wc = c.weakref(), wf = f.weakref();
    print(wc.ref().x + " " + wf.ref()() + "\n");
    return [wc, wf];
}
var pair = scenario();
print((pair[0] == null) + " " + (pair[1] == null) + "\n");

var ops = {
    function _add(o) { return { v = v + o.v }; },
    function _mul(o) { return { v = v * o }; }
};
var a = delegate ops : { v = 2 };
var b = delegate ops : { v = 5 };
print((a + b).v + "\n");
print((b * 3).v + "\n");

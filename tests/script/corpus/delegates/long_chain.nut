// A lookup walks the whole delegate chain: slots and metamethods of a table thousands of delegates
// down are found, and a key that no table holds is still missing.
function chain(n, bottom) {
    var t = bottom;
    for (var i = 0; i < n; i++)
        t = delegate t : { level = i };
    return t;
}
var bottom = {
    deep = "slot",
    _add = function(x) { return "add " + x; },
    _get = function(key) { return "get " + key; }
};
foreach (n in [1000, 1001, 5000]) {
    var t = chain(n, bottom);
    print(n + ": " + t.deep + ", " + (t + 1) + ", " + t.absent + ", " + t.level + ", " + t.rawin("deep") + "\n");
}

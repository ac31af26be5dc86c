class Spiral {
    function _get(key) { return this[key + "x"]; }
}
try {
    Spiral().a;
} catch (e) {
}
print("metamethod survived\n");
function viaNative(n) { return viaNative.call(this, n + 1); }
try {
    viaNative(0);
} catch (e) {
}
print("native survived\n");
function viaSort(n) { return [1, 2].sort(function(a, b) { return viaSort(n + 1); }); }
try {
    viaSort(0);
} catch (e) {
}
print("sort survived\n");

function outer() {
    var inner = function(v) { return v * 3; };
    function helper(v) { return v + 1; }
    return inner(helper(4));
}
print(outer() + "\n");
print(("helper" in getroottable()) + "\n");

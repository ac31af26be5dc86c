// Level 0 is the function that calls getstackinfos, level 1 its caller, and so on; past the last
// level the answer is null.
function inner() {
    var names = [];
    for (var level = 0; level < 3; ++level) {
        var s = ::getstackinfos(level);
        names.append(s == null ? "null" : s.func);
    }
    return names;
}
function outer() { var n = inner(); return n; }
var n = outer();
print(n[0] + " " + n[1] + "\n");
function depth() {
    var d = 0;
    while (::getstackinfos(d) != null)
        ++d;
    return d;
}
function viaOne() { var d = depth(); return d; }
print((viaOne() - depth()) + "\n");
print(::getstackinfos(0).src + "\n");

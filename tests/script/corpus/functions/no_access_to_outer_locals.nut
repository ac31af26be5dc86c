var x = 5;
var f = function() { return x; };
try {
    print(f() + "\n");
} catch (e) {
    print(e + "\n");
}

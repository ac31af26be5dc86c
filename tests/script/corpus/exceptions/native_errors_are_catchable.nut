var sources = [
    function() { return [].pop(); },
    function() { return "abc".slice(5); },
    function() { return array(-3); },
    function() { return "x".tointeger(); },
];
var refused = 0;
foreach (f in sources) {
    try {
        f();
    } catch (e) {
        if (typeof e == "string") refused++;
    }
}
print(refused + "\n");

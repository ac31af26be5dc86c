var cases = [
    function() { return {} + 1; },
    function() { return [] * 2; },
    function() { return null - 1; },
    function() { return true + 1; },
];
foreach (f in cases) {
    try {
        var r = f();
        print("computed\n");
    } catch (e) {
        print("refused\n");
    }
}

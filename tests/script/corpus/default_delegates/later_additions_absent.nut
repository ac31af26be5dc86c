class K {}
var probes = [
    [{}, "keys"],
    [{}, "values"],
    [{}, "filter"],
    [newthread(function() {}), "wakeupthrow"],
    [K, "newmember"],
    [K, "rawnewmember"],
];
foreach (p in probes) {
    try {
        var f = p[0][p[1]];
        print(p[1] + " present\n");
    } catch (e) {
        print(p[1] + " absent\n");
    }
}

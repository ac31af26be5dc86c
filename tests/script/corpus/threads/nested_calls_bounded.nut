// A thread called from inside a thread runs on its caller's native stack: however many threads take
// part, the nesting ends in a script error at the engine's one bound, and the engine runs on after it.
depth := 0;
function nest(n) {
    depth = n;
    return newthread(nest).call(n + 1);
}
foreach (round in [1, 2]) {
    try {
        nest(0);
        print("returned\n");
    } catch (e) {
        print("round " + round + ": " + e + " at depth " + depth + "\n");
    }
}
print(newthread(function(x) { return x * 2; }).call(21) + "\n");
nest(0);

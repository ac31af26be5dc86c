class Counter {
    count = 0;
    function bump() { count += 1; return count; }
    function name() { return "counter"; }
}
// At the root the caller's `this` is the root table: the method reads and writes there.
print(Counter.name() + "\n");
try {
    Counter.bump();
    print("bumped\n");
} catch (e) {
    print("refused\n");
}
count := 41;
print(Counter.bump() + " " + count + " " + Counter.count + "\n");

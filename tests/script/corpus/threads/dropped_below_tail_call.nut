// A thread dropped while suspended inside a tail-called function gives that function back, and all
// it holds. A weak reference kept in a table reads as its target, or null once that is gone.
function makeWaiter() {
    var big = array(1000, 1);
    return function() : (big) { return suspend(big.len()); };
}
function start() {
    var w = makeWaiter();
    ::waiterRef := w.weakref();
    return w();
}
function run() {
    var t = newthread(start);
    return t.call();
}
print(run() + "\n");
collectgarbage();
print((::waiterRef == null ? "given back" : "kept") + "\n");

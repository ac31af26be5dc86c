// A tail call gives up its caller's frame: what only the caller's registers held is gone by the
// time the callee runs.
function callee(w) {
    return w.ref() == null ? "released" : "still alive";
}
function caller() {
    // Registers below big's that neither the moved arguments nor the callee's own work overwrite.
    var r1 = 1, r2 = 2, r3 = 3, r4 = 4, r5 = 5, r6 = 6, r7 = 7, r8 = 8, r9 = 9, r10 = 10;
    var big = array(1000, r1 + r10);
    var w = big.weakref();
    return callee(w);
}
print(caller() + "\n");
function plainCaller() {
    var big = array(1000, 1);
    var w = big.weakref();
    var r = callee(w);
    return r;
}
print(plainCaller() + "\n");

function inner() { return suspend("from inner") + 1; }
function outer() { return inner() * 10; }
var t = newthread(outer);
print(t.call() + "\n");
print(t.wakeup(4) + "\n");

// Each thread of a chain wakes the next one from inside its own wakeup (a chain of 20,000 is
// allowed for): the chain nests on one native stack and ends in a script error at the engine's bound,
// and the threads woken so far are left idle.
threads := [];
function link(i) {
    suspend(i);
    if (i + 1 == 20000)
        return "end";
    var next = newthread(link);
    ::threads.append(next);
    next.call(i + 1);
    return next.wakeup();
}
var first = newthread(link);
threads.append(first);
first.call(0);
try {
    print(first.wakeup() + "\n");
} catch (e) {
    print(e + "\n");
}
var idle = 0;
foreach (t in threads)
    if (t.getstatus() == "idle")
        idle++;
print(threads.len() + " threads, " + idle + " idle\n");

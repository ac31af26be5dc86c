var t = newthread(function() { return 1; });
try {
    t.wakeup();
    print("woken\n");
} catch (e) {
    print("refused\n");
}
print(t.call() + "\n");

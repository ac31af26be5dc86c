function probe() { return ::th.getstatus(); }
th := newthread(probe);
print(th.call() + "\n");
print(th.getstatus() + "\n");

function worker(start) {
    var got = suspend(start + 1);
    got = suspend(got * 2);
    return "finished " + got;
}
var t = newthread(worker);
print((typeof t) + "\n");
print(t.getstatus() + "\n");
var r = t.call(10);
print(r + " " + t.getstatus() + "\n");
r = t.wakeup(4);
print(r + " " + t.getstatus() + "\n");
r = t.wakeup("x");
print(r + " " + t.getstatus() + "\n");

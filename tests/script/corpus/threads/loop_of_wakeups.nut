function producer(n) {
    for (var i = 0; i < n; i++) suspend(i * i);
    return "end";
}
var t = newthread(producer);
var out = "" + t.call(4);
while (t.getstatus() == "suspended") out += "," + t.wakeup();
print(out + "\n");

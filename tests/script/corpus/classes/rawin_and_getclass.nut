class Q {
    a = 1;
    function m() {}
}
var q = Q();
print(q.rawin("a") + " " + q.rawin("zz") + "\n");
print(Q.rawin("m") + " " + Q.rawin("zz") + "\n");
print((q.getclass() == Q) + "\n");

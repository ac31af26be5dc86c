var t = newthread(function() { throw "inside"; });
try {
    t.call();
    print("no error\n");
} catch (e) {
    print("caught " + e + "\n");
}

var d = { shared = "from delegate" };
var t = delegate d : { own = 1 };
print(t.shared + "\n");
print(t.rawin("shared") + " " + t.rawin("own") + "\n");
try {
    t.rawget("shared");
    print("found\n");
} catch (e) {
    print("not a raw slot\n");
}
print(t.rawget("own") + "\n");

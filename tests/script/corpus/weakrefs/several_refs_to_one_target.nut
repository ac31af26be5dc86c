function scenario(out) {
    var keep = { a = 1 };
    out.first := keep.weakref();
    out.second := keep.weakref();
    print((out.first == out.second) + "\n");
}
var out = {};
scenario(out);
print((out.first == null) + " " + (out.second == null) + "\n");

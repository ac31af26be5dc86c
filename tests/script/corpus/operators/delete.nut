var t = { a = 1, b = 2 };
delete t.a;
print(("a" in t) + " " + t.len() + "\n");
var v = delete t.b;
print(v + " " + t.len() + "\n");
try {
    delete t.zz;
    print("deleted\n");
} catch (e) {
    print(e + "\n");
}
var k = { [3] = "three" };
delete k[3];
print(k.len() + "\n");

try {
    array(0x7FFFFFFF);
    print("made\n");
} catch (e) {
    print("array refused\n");
}
var a = [];
try {
    a.resize(0x40000000);
    print("resized\n");
} catch (e) {
    print("resize refused\n");
}
print(a.len() + "\n");

var a = array(3);
print(a.len() + " " + a[0] + "\n");
var b = array(2, "x");
print(b[0] + b[1] + "\n");
print(array(0).len() + "\n");
try {
    array(-1);
    print("made\n");
} catch (e) {
    print("negative refused\n");
}

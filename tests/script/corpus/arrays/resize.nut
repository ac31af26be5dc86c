var a = [1, 2];
a.resize(4);
print(a.len() + " " + a[3] + "\n");
a.resize(6, 0);
print(a.len() + " " + a[5] + " " + a[3] + "\n");
a.resize(1);
print(a.len() + " " + a[0] + "\n");
try {
    a.resize(-1);
    print("resized\n");
} catch (e) {
    print("negative refused\n");
}
print(a.len() + "\n");

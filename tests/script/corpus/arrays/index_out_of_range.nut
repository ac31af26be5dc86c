var a = [1, 2, 3];
try {
    print(a[3] + "\n");
} catch (e) {
    print("read refused\n");
}
try {
    a[-1] = 0;
    print("write done\n");
} catch (e) {
    print("write refused\n");
}
try {
    print(a["x"] + "\n");
} catch (e) {
    print("key refused\n");
}
print(a[2] + " " + a.len() + "\n");

var s = "abcdef";
print(s.slice(1, 3) + "\n");
print(s.slice(2) + "\n");
print(s.slice(-2) + "\n");
print(s.slice(0, -1) + "\n");
print(s.slice(3, 3).len() + "\n");
try {
    s.slice(2, 10);
    print("sliced\n");
} catch (e) {
    print("slice refused\n");
}
try {
    s.slice(4, 2);
    print("sliced\n");
} catch (e) {
    print("slice refused\n");
}

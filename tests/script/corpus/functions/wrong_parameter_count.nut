function two(a, b) { return a + b; }
try {
    two(1, 2, 3);
    print("called\n");
} catch (e) {
    print(e + "\n");
}
print(two(1, 2) + "\n");
two(1);

try {
    "abc".slice(-5);
    print("sliced\n");
} catch (e) {
    print("refused\n");
}
print("abc".slice(-3) + "\n");

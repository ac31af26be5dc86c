function pick(i, ...) { return vargv[i]; }
print(pick(1, "a", "b") + "\n");
try {
    pick(5, "a");
    print("picked\n");
} catch (e) {
    print("refused\n");
}

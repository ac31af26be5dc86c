function down(n) { return n == 0 ? 0 : 1 + down(n - 1); }
print(down(100) + "\n");
try {
    down(100000);
} catch (e) {
}
print("survived\n");
print(down(50) + "\n");

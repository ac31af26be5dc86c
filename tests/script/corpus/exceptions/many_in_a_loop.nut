var caught = 0;
for (var i = 0; i < 100; i++) {
    try {
        if (i % 10 == 0) throw i;
    } catch (e) {
        caught += e;
    }
}
print(caught + "\n");

try {
    compilestring("var x = 1;\nx := 2;");
    print("compiled\n");
} catch (e) {
    print(e + "\n");
}

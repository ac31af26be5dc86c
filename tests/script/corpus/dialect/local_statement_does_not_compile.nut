try {
    compilestring("local x = 1;");
    print("compiled\n");
} catch (e) {
    print(e + "\n");
}

foreach (word in ["while", "var", "embed", "const", "enum", "vargc", "vargv", "parent", "static", "instanceof", "resume", "delegate", "this"]) {
    try {
        compilestring("var " + word + " = 1;");
        print(word + " accepted\n");
    } catch (e) {
        print(word + " reserved\n");
    }
}
try {
    compilestring("var local = 1;");
    print("local accepted\n");
} catch (e) {
    print("local reserved\n");
}

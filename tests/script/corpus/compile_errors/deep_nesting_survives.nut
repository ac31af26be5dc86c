function repeat(text, doublings) {
    for (var i = 0; i < doublings; i++) text += text;
    return text;
}
var sources = [
    "return " + repeat("[", 20) + "1" + repeat("]", 20) + ";",
    repeat("{", 20) + repeat("}", 20),
    "return " + repeat("- ", 20) + "1;",
    "return " + repeat("!", 20) + "true;",
    "return " + repeat("{a=", 18) + "1" + repeat("}", 18) + ";",
    repeat("if (1) ", 18) + "var x = 1;",
];
foreach (source in sources) {
    try {
        compilestring(source)();
    } catch (e) {
    }
}
print("survived\n");

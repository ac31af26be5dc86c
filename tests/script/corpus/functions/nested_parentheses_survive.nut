var open = "(", close = ")";
for (var i = 0; i < 20; i++) {
    open += open;
    close += close;
}
try {
    compilestring("return " + open + "1" + close + ";")();
} catch (e) {
}
print("survived " + open.len() + "\n");
print(compilestring("return ((((2))));")() + "\n");

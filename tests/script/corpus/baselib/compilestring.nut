var f = compilestring("return 1 + 2;");
print(f() + "\n");
var h = compilestring("fromString := 5;", "snippet");
h();
print(fromString + "\n");
try {
    compilestring("this is not valid ++");
    print("compiled\n");
} catch (e) {
    print("refused\n");
}
print((typeof compilestring("")) + "\n");

function twoStep() {
    yield "a";
    return "done";
}
var g = twoStep();
print((resume g) + "\n");
print((resume g) + "\n");
print(g.getstatus() + "\n");

function bad() {
    yield 1;
    throw "generator failed";
}
var g = bad();
resume g;
try {
    resume g;
    print("resumed\n");
} catch (e) {
    print(e + "\n");
}

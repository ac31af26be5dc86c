try {
    throw "one";
} catch (e) {
    print("handling " + e + "\n");
    throw "two";
}

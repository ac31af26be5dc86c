try {
    compilestring("const K = embed \"data/three.bin\";");
    print("compiled\n");
} catch (e) {
    print(e + "\n");
}
try {
    compilestring("enum E { a = embed \"data/three.bin\" }");
    print("compiled\n");
} catch (e) {
    print(e + "\n");
}

foreach (v in ["text", 42, 1.5, true]) {
    try {
        throw v;
    } catch (e) {
        print((typeof e) + " " + e + "\n");
    }
}
try {
    throw { code = 7 };
} catch (e) {
    print(e.code + "\n");
}
try {
    throw [1, 2];
} catch (e) {
    print(e.len() + "\n");
}

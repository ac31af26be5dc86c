class Two {
    constructor(a, b) {}
}
try {
    Two(1);
    print("made\n");
} catch (e) {
    print(e + "\n");
}

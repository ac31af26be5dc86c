try {
    var t = delegate 5 : {};
    print("made\n");
} catch (e) {
    print("refused\n");
}

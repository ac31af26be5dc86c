foreach (text in ["abc", ""]) {
    try {
        var n = text.tointeger();
        print("[" + text + "] -> " + n + "\n");
    } catch (e) {
        print("[" + text + "] refused\n");
    }
    try {
        var f = text.tofloat();
        print("[" + text + "] -> " + f + "\n");
    } catch (e) {
        print("[" + text + "] refused\n");
    }
}

function trace(n) {
    var s = "";
    switch (n) {
        case 1: s += "a";
        case 2: s += "b"; break;
        case 3: s += "c";
        default: s += "d";
    }
    return s;
}
foreach (n in [1, 2, 3, 4]) print(n + "=" + trace(n) + "\n");

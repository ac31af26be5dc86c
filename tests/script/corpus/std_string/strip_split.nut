// strip, lstrip, rstrip on spaces, tabs and newlines; split on a set of separator characters.
var s = " \t a b \n";
print("[" + strip(s) + "] [" + lstrip(s) + "] [" + rstrip(s) + "]\n");
print("[" + strip("") + "] [" + strip("   ") + "]\n");
foreach (c in [["1.2-3;4/5", ".-/;"], ["a,,b,", ","], ["", ","], ["abc", ""], [",x", ","]]) {
    var parts = split(c[0], c[1]);
    var out = "";
    foreach (p in parts)
        out += "<" + p + ">";
    print(parts.len() + " " + out + "\n");
}

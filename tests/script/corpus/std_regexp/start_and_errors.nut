// search and capture from a start position; a bad pattern is a script error.
var re = regexp("o");
print(re.search("foo boo").begin + " " + re.search("foo boo", 3).begin + " " + re.search("foo boo", 7) + "\n");
var words = regexp("\\w+");
var at = 0;
var text = "one two  three";
var found = [];
while (true) {
    var m = words.search(text, at);
    if (m == null)
        break;
    found.append(text.slice(m.begin, m.end));
    at = m.end;
}
foreach (w in found)
    print(w + ";");
print("\n");
print(regexp("^a").search("ba", 1) + "\n");
print(regexp("(b)").capture("abc", 1)[1].begin + "\n");
try {
    re.search("abc", 9);
    print("start past end: null\n");
} catch (e) {
    print("start past end: " + e + "\n");
}
foreach (p in ["(", "(a", "a)", "[abc", "[]", "[z-a]", "*a", "a{", "a{2,1}", "a{x}", "a{5000}", "\\", "a|*", "^*"]) {
    try {
        regexp(p);
        print(p + ": accepted\n");
    } catch (e) {
        print(p + ": " + e + "\n");
    }
}
// Deep nesting and long subjects end in an error or a result, never a native stack overflow.
var open = "";
var close = "";
for (var i = 0; i < 500; ++i) {
    open += "(?:";
    close += ")";
}
try {
    regexp(open + "a" + close);
} catch (e) {
    print("deep: " + e + "\n");
}
var long = "a";
for (var i = 0; i < 17; ++i)
    long += long;
print(regexp("(a|b)*c").search(long) + " " + regexp("(a|b)*").match(long) + " " + regexp("a*a*a*a*b").search(long) + "\n");

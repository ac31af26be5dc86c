// A table of patterns and subjects: match (the whole subject), search (leftmost) and capture.
function span(t) {
    return t == null ? "null" : t.begin + ".." + t.end;
}
function captures(a) {
    if (a == null)
        return "null";
    var out = "";
    foreach (t in a)
        out += "[" + span(t) + "]";
    return out;
}
var cases = [
    ["abc", "abc"], ["abc", "xabcx"], ["a.c", "abc"], ["a.c", "ac"], ["^ab", "abab"], ["ab$", "abab"],
    ["a*", "aaa"], ["a*", "bbb"], ["a+", "baaab"], ["ab?c", "ac"], ["ab?c", "abbc"], ["a{2}", "aaaa"],
    ["a{2,}", "baaaab"], ["a{1,2}", "aaa"], ["a{0,1}b", "ab"], ["[abc]+", "xxbcay"], ["[a-f0-9]+", "zz0fe9g"],
    ["[^a-z]+", "abc123def"], ["[\\d\\s]+", "x1 2 3y"], ["\\w+", "  hello_1 "], ["\\W+", "ab, cd"],
    ["\\s+", "a \t\nb"], ["\\S+", "  xy  "], ["\\d+", "abc42"], ["\\D+", "12ab34"], ["\\x+", "zzDEADbeefq"],
    ["\\X+", "12gh34"], ["\\l+", "ABcdEF"], ["\\u+", "abCDef"], ["\\a+", "12ab34"], ["\\A+", "ab12cd"],
    ["\\p+", "ab!?cd"], ["\\P+", "!!ab!!"], ["\\c", "a\tb"], ["\\C+", "\t\tab\t"], ["\\bcat\\b", "concat cat"],
    ["\\Bcat", "cat concat"], ["cat|dog", "hotdog"], ["a|ab", "ab"], ["(a)(b)?", "ac"], ["(a|b)+c", "xababcx"],
    ["(?:ab)+", "ababab"], ["(\\d+)-(\\d+)", "tel 12-345"], ["((a)b)c", "abc"], ["\\.\\*\\[", "x.*[y"],
    ["[\\]\\-]+", "a]-]b"], ["a\\tb", "a\tb"], ["x*", ""], ["(a*)*b", "aaab"], ["(a|)+b", "aab"],
    ["^$", ""], ["^", "abc"], ["$", "abc"],
];
foreach (c in cases) {
    var re = regexp(c[0]);
    print(format("%-14s %-12s match %-5s search %-6s capture %s (%d)\n", c[0], "\"" + c[1] + "\"",
                 re.match(c[1]).tostring(), span(re.search(c[1])), captures(re.capture(c[1])), re.subexpcount()));
}

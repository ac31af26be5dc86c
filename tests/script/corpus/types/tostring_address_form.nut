// A reference without its own text converts to "(<type> : 0x<hex digits>)": one "0x", then digits.
function form(v) {
    var s = "" + v;
    var open = s.find(" : 0x");
    if (open == null || s[s.len() - 1] != ')')
        return "bad";
    var digits = s.slice(open + 5, s.len() - 1);
    if (digits.len() == 0)
        return "no digits";
    foreach (c in digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return "not hex: " + digits;
    return s.slice(0, open + 5);
}
class C {}
print(form({}) + "\n");
print(form([]) + "\n");
print(form(C) + "\n");
print(form(C()) + "\n");
print(form(function() {}) + "\n");
print(form(print) + "\n");
print(form({}.weakref()) + "\n");

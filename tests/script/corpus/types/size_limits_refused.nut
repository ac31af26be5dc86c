// Strings, arrays, tables and blobs grow to fixed sizes and no further: past them the growth is a
// script error the script can catch, and what was there before stays. Most cases ask for more than
// the limit at once, which is refused before anything is allocated.
function refusal(f) {
    try {
        f();
        return "made";
    } catch (e) {
        return e;
    }
}
// 16 MiB of text.
var s = "0123456789abcdef";
while (s.len() < 8388608)
    s += s;
s += "x";
print(refusal(function() : (s) { return s + s; }) + " " + refusal(function() : (s) { var joined = s; joined += s; }) + " " +
      s.len() + "\n");
print(refusal(function() : (s) { return format("%s%s", s, s); }) + "\n");
s = null;
// 1048576 array items.
print(refusal(function() { return array(1048577); }) + " " + refusal(function() { [].resize(1048577); }) +
      "\n");
var a = array(524289, 0);
print(refusal(function() : (a) { a.extend(a); }) + " " + a.len() + "\n");
a = null;
// 262144 table entries, integer or hashed keys.
var t = {};
for (var i = 0; i < 262144; ++i)
    t[i] := i;
print(refusal(function() : (t) { t[262144] := 0; }) + " " + refusal(function() : (t) { t["k"] := 0; }) +
      " " + t.len() + "\n");
t = null;
// 16 MiB of blob.
print(refusal(function() { return blob(16777217); }) + " " + refusal(function() { blob(1).resize(16777217); }) +
      "\n");

var s = "a\0b";
print(s.len() + "\n");
print((s == "a\0b") + "\n");
print((s == "a\0c") + "\n");
print((s == "a") + "\n");
print(s[2] + "\n");
var joined = "x" + s;
print(joined.len() + "\n");
print(joined.slice(3) + "\n");

var s = "tab\there";
print(s.len() + "\n");
print("quote \" and backslash \\\n");
print("\x41\x42\n");
print("a\nb\n");
var codes = ["\a"[0], "\b"[0], "\t"[0], "\n"[0], "\v"[0], "\f"[0], "\r"[0], "\0"[0], "\\"[0], "\""[0], "\'"[0]];
var out = "";
foreach (c in codes) out += c + " ";
print(out + "\n");

var s = "";
for (var i = 0; i < 1000; i++) s += "ab";
print(s.len() + "\n");
print(s.slice(1996) + "\n");
var parts = ["a", "b", "c"];
var joined = "";
foreach (i, p in parts) joined += (i > 0 ? "-" : "") + p;
print(joined + "\n");

var values = [null, 1, 2.0, false, "s", {}, [], print, function() {}];
var out = "";
foreach (v in values) out += type(v) + " ";
print(out + "\n");

var t = {};
for (var i = 0; i < 20; i++) t[i] := i;
foreach (k, v in t) delete t[k];
print((t.len() < 20) + "\n");
var u = { a = 1 };
foreach (k, v in u) if (k.len() < 5) u.rawset(k + "x", v);
print("survived\n");

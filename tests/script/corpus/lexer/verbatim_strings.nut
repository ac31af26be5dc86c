var v = @"C:\path\n";
print(v.len() + "\n");
print(v + "|\n");
print(@"say ""hi""" + "\n");
var m = @"line1
line2";
print(m.len() + "\n");
print(m.slice(6) + "\n");

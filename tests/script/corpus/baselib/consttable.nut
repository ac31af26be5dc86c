const kAnswer = 42;
var consts = getconsttable();
print((typeof consts) + " " + consts.kAnswer + "\n");

var previous = setconsttable({ kFromTable = 11 });
print(compilestring("return kFromTable;")() + "\n");
var mine = setconsttable(previous);
print(mine.kFromTable + "\n");
print((getconsttable() == previous) + "\n");

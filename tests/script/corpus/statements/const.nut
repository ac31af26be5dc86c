const kLimit = 10;
const kName = "gain";
const kScale = 0.5;
print(kLimit + " " + kName + " " + kScale + "\n");
function twice() { return kLimit * 2; }
print(twice() + "\n");
print(getconsttable().kLimit + "\n");
print(("kLimit" in getroottable()) + "\n");

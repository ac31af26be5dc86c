var saved = getroottable();
var fresh = { marker = "fresh" };
var previous = setroottable(fresh);
print((previous == saved) + "\n");
function probe() { return ::marker; }
var seen = probe();
setroottable(saved);
print(seen + "\n");
print((getroottable() == saved) + "\n");

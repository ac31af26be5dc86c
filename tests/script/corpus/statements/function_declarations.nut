function root() { return "root"; }
print(("root" in getroottable()) + " " + root() + "\n");
var function hidden() { return "hidden"; }
print(("hidden" in getroottable()) + " " + hidden() + "\n");

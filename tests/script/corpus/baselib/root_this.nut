print((this == getroottable()) + "\n");
function inner() { return this == ::getroottable(); }
print(inner() + "\n");

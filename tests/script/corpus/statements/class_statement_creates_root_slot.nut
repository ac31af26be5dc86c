class Made { v = 1; }
print(("Made" in getroottable()) + " " + (typeof Made) + "\n");

function name(v) {
    switch (v) {
        case 1.5: return "one and a half";
        case true: return "true";
        case null: return "null";
    }
    return "other";
}
print(name(1.5) + ", " + name(true) + ", " + name(null) + ", " + name(2) + "\n");

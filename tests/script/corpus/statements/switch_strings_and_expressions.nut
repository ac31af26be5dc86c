function kind(s) {
    switch (s) {
        case "apple":
        case "pear":
            return "fruit";
        case "carrot":
            return "vegetable";
    }
    return "unknown";
}
foreach (s in ["apple", "pear", "carrot", "stone"]) print(kind(s) + "\n");
var limit = 3;
switch (1 + 2) {
    case limit: print("matched variable\n"); break;
    default: print("default\n");
}

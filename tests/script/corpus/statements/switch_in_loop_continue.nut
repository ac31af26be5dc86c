var out = "";
for (var i = 0; i < 4; i++) {
    switch (i) {
        case 1: continue;
        case 2: out += "two "; break;
        default: out += i + " ";
    }
    out += "| ";
}
print(out + "\n");

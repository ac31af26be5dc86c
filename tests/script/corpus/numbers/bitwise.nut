print((5 & 3) + "\n");
print((5 | 3) + "\n");
print((5 ^ 3) + "\n");
print((~5) + "\n");
print((~0) + "\n");
print((0xF0 | 0x0F) + "\n");
print((-1 & 0xFF) + "\n");
print((0xFF000000 | 0x00FF0000) + "\n");

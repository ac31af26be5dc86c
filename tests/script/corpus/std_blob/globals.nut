// castf2i, casti2f, swap2, swap4, swapfloat.
print(format("%08x", castf2i(1.0)) + "\n");
print(casti2f(0x40490fdb) + "\n");
print(format("%04x", swap2(0x1234)) + "\n");
print(format("%04x", swap2(0x7fff1234)) + "\n");
print(format("%08x", swap4(0x12345678)) + "\n");
print(swapfloat(swapfloat(2.5)) + "\n");
print(format("%08x", castf2i(swapfloat(1.0))) + "\n");

print(0 + "\n");
print(123 + "\n");
print(0x1F + "\n");
print(0xff + "\n");
print(0x7FFFFFFF + "\n");
print(0xFFFFFFFF + "\n");
print(0xFF000000 + "\n");
print(0x80000000 + "\n");
print((typeof 0x10) + "\n");

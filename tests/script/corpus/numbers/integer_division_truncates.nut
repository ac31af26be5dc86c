print((7 / 2) + "\n");
print((-7 / 2) + "\n");
print((7 / -2) + "\n");
print((-7 % 2) + "\n");
print((7 % -3) + "\n");
print((-7 % 3) + "\n");
print((6 / 3) + "\n");

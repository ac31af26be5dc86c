var z = -0.0;
print(z + "\n");
print((0.0 * -1) + "\n");

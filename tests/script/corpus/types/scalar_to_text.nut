print(("" + null) + "\n");
print(("" + true) + "\n");
print(("" + false) + "\n");
print(("" + 12) + "\n");
print(("" + -7) + "\n");
print(("" + 2.5) + "\n");

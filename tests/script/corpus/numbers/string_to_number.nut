print("123".tointeger() + "\n");
print("-45".tointeger() + "\n");
print("2.5".tofloat() + "\n");
print("7".tofloat() + "\n");
print((typeof "7".tofloat()) + "\n");
print("12.9".tointeger() + "\n");
print((typeof "12".tointeger()) + "\n");
print("1.0e3".tofloat() + "\n");
print(("0.1".tofloat() == 0.1) + "\n");

var s = "banana";
print(s.find("an") + "\n");
print(s.find("an", 2) + "\n");
print(s.find("x") + "\n");
print(s.find("b") + "\n");
print(s.find("na", 5) + "\n");

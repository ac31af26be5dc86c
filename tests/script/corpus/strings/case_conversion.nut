print("Hello World 42".toupper() + "\n");
print("Hello World 42".tolower() + "\n");
var s = "abc";
print((s.tostring() == s) + " " + (typeof s.tostring()) + "\n");

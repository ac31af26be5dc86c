var a = "x";
var b = a;
b += "y";
print(a + " " + b + "\n");
var up = a.toupper();
print(a + " " + up + "\n");

var s = "abc";
var w = s.weakref();
print((typeof w) + " " + w.ref() + "\n");

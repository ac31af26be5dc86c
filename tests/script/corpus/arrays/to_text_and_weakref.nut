var a = [1, 2];
var s = a.tostring();
print(s.slice(0, 10) + "\n");
print((typeof a.weakref()) + "\n");

var t = { a = 1, b = 2 };
var same = t;
t.clear();
print(t.len() + " " + same.len() + " " + t.rawin("a") + "\n");
t.c := 3;
print(t.len() + "\n");

var t = { a = 1 };
print(t.a + "\n");
print(t.b + "\n");

print((typeof (5).weakref()) + "\n");
print((typeof (1.5).weakref()) + "\n");
print((typeof (true).weakref()) + "\n");
print(((7).weakref() + 1) + "\n");

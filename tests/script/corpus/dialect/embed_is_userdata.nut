var data = embed "data/three.bin";
print((typeof data) + "\n");
var empty = embed "data/empty.bin";
print((typeof empty) + "\n");
var verbatim = embed @"data/three.bin";
print((typeof verbatim) + "\n");
print(type(data) + "\n");

// Byte indexing, typeof, iteration, cloning, resize, readblob/writeblob and the swaps.
var b = blob(4);
b[0] = 0x41;
b[1] = 0x142; // only the low byte is kept
b[3] = 0x44;
print(typeof b + " " + b.len() + "\n");
foreach (i, x in b)
    print(i + ":" + x + " ");
print("\n");
var c = clone b;
c[0] = 1;
print(b[0] + " " + c[0] + " " + c.len() + "\n");
b.resize(6);
print(b.len() + " " + b[5] + "\n");
b.resize(2);
print(b.len() + "\n");
var d = blob();
d.writen(0x01020304, 'i');
d.swap4();
d.seek(0);
print(format("%08x", d.readn('i')) + "\n");
d.swap2();
d.seek(0);
print(format("%08x", d.readn('i')) + "\n");
d.seek(1);
var part = d.readblob(2);
print(typeof part + " " + part.len() + " " + part[0] + " " + part[1] + "\n");
var e = blob();
e.writeblob(d);
print(e.len() + " " + e.tell() + "\n");
print(d.readblob(0).len() + "\n");

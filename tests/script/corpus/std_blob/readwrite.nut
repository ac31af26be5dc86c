// writen/readn for every type letter, then seek, tell, len and eos.
var b = blob();
var cases = [[-5, 'c'], [200, 'b'], [-300, 's'], [65000, 'w'], [-70000, 'i'], [123456, 'l'], [1.5, 'f'], [0.25, 'd']];
foreach (c in cases)
    b.writen(c[0], c[1]);
print("len " + b.len() + " tell " + b.tell() + " eos " + b.eos() + "\n");
b.seek(0);
foreach (c in cases)
    print(c[1].tochar() + " " + b.readn(c[1]) + "\n");
print("eos " + b.eos() + "\n");
b.seek(-4, 'e');
print("tell " + b.tell() + "\n");
b.seek(2, 'c');
print("tell " + b.tell() + "\n");
b.seek(1, 'b');
print("byte " + b.readn('b') + "\n");
// Narrowing wraps to the letter's width.
var w = blob();
w.writen(257, 'b');
w.writen(-1, 'w');
w.seek(0);
print(w.readn('b') + " " + w.readn('w') + "\n");

// A file written through the stream methods and read back; files live in the test home.
// Another run of this corpus may be working at the same time: the names carry this engine's address.
var unique = split(({}).tostring(), " :()")[1];
var path = getenv("HOME") + "/std_io_file_" + unique + ".tmp";
var f = file(path, "wb");
f.writen(0x01020304, 'i');
f.writen(-2, 's');
f.writen(2.5, 'f');
var b = blob(3);
b[0] = 65;
b[1] = 66;
b[2] = 67;
f.writeblob(b);
print(typeof f + " len " + f.len() + " tell " + f.tell() + "\n");
f.close();
f = file(path, "rb");
print(format("%08x", f.readn('i')) + " " + f.readn('s') + " " + f.readn('f') + "\n");
var rest = f.readblob(3);
print(rest.len() + " " + rest[0].tochar() + rest[1].tochar() + rest[2].tochar() + "\n");
f.seek(4);
print("tell " + f.tell() + " " + f.readn('w') + "\n");
f.seek(-3, 'e');
print("tell " + f.tell() + " " + f.readn('b') + "\n");
f.seek(1, 'c');
print("tell " + f.tell() + " eos " + f.eos() + "\n");
print("flush " + f.flush() + "\n");
f.close();
f.close(); // a closed file closes once and stays closed
try {
    f.tell();
} catch (e) {
    print("after close: " + e + "\n");
}
print(typeof stdin + " " + typeof stdout + " " + typeof stderr + "\n");
remove(path);

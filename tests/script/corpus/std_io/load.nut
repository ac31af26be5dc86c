// loadfile and dofile from script text (with and without a UTF-8 mark) and from a compiled stream
// that writeclosuretofile wrote; the two are told apart by the stream's leading tag.
// Another run of this corpus may be working at the same time: the names carry this engine's address.
var unique = split(({}).tostring(), " :()")[1];
var text = getenv("HOME") + "/std_io_load_" + unique + ".nut";
var bom = getenv("HOME") + "/std_io_load_bom_" + unique + ".nut";
var compiled = getenv("HOME") + "/std_io_load_" + unique + ".cnut";
var f = file(text, "wb");
foreach (ch in "return 6 * 7 + (vargc > 0 ? vargv[0] : 0);")
    f.writen(ch, 'b');
f.close();
f = file(bom, "wb");
foreach (ch in [0xEF, 0xBB, 0xBF])
    f.writen(ch, 'b');
foreach (ch in "return \"marked\";")
    f.writen(ch, 'b');
f.close();
var fn = loadfile(text);
print(typeof fn + " " + fn() + " " + fn(1) + "\n");
print(dofile(text) + " " + dofile(bom) + "\n");
writeclosuretofile(compiled, fn);
var g = file(compiled, "rb");
print(format("%02x %02x", g.readn('b'), g.readn('b')) + "\n");
g.close();
var back = loadfile(compiled);
print(typeof back + " " + back(8) + " " + dofile(compiled) + "\n");
try {
    loadfile(text + ".missing");
} catch (e) {
    print("missing: " + e + "\n");
}
f = file(text, "wb");
foreach (ch in "return (;")
    f.writen(ch, 'b');
f.close();
try {
    loadfile(text);
} catch (e) {
    print("bad text refused\n");
}
f = file(compiled, "wb");
f.writen(0xFA, 'b');
f.writen(0xFA, 'b');
f.writen(0x01, 'b');
f.close();
try {
    loadfile(compiled);
} catch (e) {
    print("truncated stream: " + e + "\n");
}
foreach (p in [text, bom, compiled])
    remove(p);

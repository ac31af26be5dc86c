// Bad modes, missing files, reads past the end, positions outside the file and unknown letters.
// Another run of this corpus may be working at the same time: the names carry this engine's address.
var unique = split(({}).tostring(), " :()")[1];
::path := getenv("HOME") + "/std_io_errors_" + unique + ".tmp";
var f = file(path, "wb");
f.writen(7, 'b');
f.writen(8, 'b');
f.close();
var cases = [
    ["missing file", function() { return file(path + ".missing", "rb"); }],
    ["bad mode", function() { return file(path, "rx"); }],
    ["empty mode", function() { return file(path, ""); }],
    ["readn past end", function() { var g = file(path, "rb"); return g.readn('i'); }],
    ["readblob past end", function() { var g = file(path, "rb"); return g.readblob(3); }],
    ["readblob huge", function() { var g = file(path, "rb"); return g.readblob(2147483647); }],
    ["readblob negative", function() { var g = file(path, "rb"); return g.readblob(-1); }],
    ["seek past end", function() { var g = file(path, "rb"); g.seek(3); }],
    ["seek before start", function() { var g = file(path, "rb"); g.seek(-3, 'e'); }],
    ["readn letter", function() { var g = file(path, "rb"); return g.readn('?'); }],
    ["writen letter", function() { var g = file(path, "ab"); g.writen(1, 'k'); }],
];
foreach (c in cases) {
    try {
        c[1]();
        print(c[0] + ": accepted\n");
    } catch (e) {
        print(c[0] + ": " + e + "\n");
    }
}
remove(path);

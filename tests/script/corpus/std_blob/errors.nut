// Negative sizes, positions outside the blob, reads past the end and unknown letters are errors.
var cases = [
    ["negative size", function() { return blob(-1); }],
    ["negative resize", function() { var b = blob(2); b.resize(-3); }],
    ["seek past end", function() { var b = blob(2); b.seek(3); }],
    ["seek before start", function() { var b = blob(2); b.seek(-1, 'c'); }],
    ["seek bad origin", function() { var b = blob(2); b.seek(0, 'x'); }],
    ["readn past end", function() { var b = blob(3); return b.readn('i'); }],
    ["readn bad letter", function() { var b = blob(8); return b.readn('q'); }],
    ["writen bad letter", function() { var b = blob(); b.writen(1, 'z'); }],
    ["readblob past end", function() { var b = blob(3); return b.readblob(4); }],
    ["readblob negative", function() { var b = blob(3); return b.readblob(-1); }],
    ["index past end", function() { var b = blob(3); return b[3]; }],
    ["index negative", function() { var b = blob(3); return b[-1]; }],
    ["set past end", function() { var b = blob(3); b[3] = 1; }],
];
foreach (c in cases) {
    try {
        c[1]();
        print(c[0] + ": accepted\n");
    } catch (e) {
        print(c[0] + ": " + e + "\n");
    }
}
var b = blob(3);
try { b.seek(5); } catch (e) {}
print("position kept " + b.tell() + "\n");

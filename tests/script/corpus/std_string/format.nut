// format in the C locale: each allowed conversion with flags, width and precision.
var cases = [
    ["%d", 42], ["%5d|", -42], ["%-5d|", 42], ["%05d", 42], ["%+d", 42], ["%i", 7], ["%x", 255],
    ["%X", 255], ["%#x", 255], ["%o", 8], ["%u", -1], ["%c", 65], ["%f", 1.5], ["%.2f", 3.14159],
    ["%10.3f|", -2.5], ["%e", 12345.678], ["%E", 0.5], ["%g", 0.0001], ["%G", 1.0e20], ["%s", "text"],
    ["%8s|", "ab"], ["%-8s|", "ab"], ["%.2s", "abcdef"], ["%d", 2.9], ["%f", 3], ["100%%", 0],
];
foreach (c in cases)
    print(c[0] + " -> " + format(c[0], c[1]) + "\n");
print(format("%s=%d (%.1f)", "x", 3, 0.3) + "\n");
print(format("no conversions") + "\n");

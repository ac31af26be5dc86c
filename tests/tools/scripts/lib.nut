// A library file of the sample: its functions keep this file's name and lines.

function lib_divide(a, b) {
    var unused = 0;
    return a / b;
}

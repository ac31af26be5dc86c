function deep(n) {
    if (n == 0) throw "bottom";
    return deep(n - 1);
}
function middle() { return deep(5); }
try {
    middle();
} catch (e) {
    print("caught " + e + "\n");
}
print("continues\n");

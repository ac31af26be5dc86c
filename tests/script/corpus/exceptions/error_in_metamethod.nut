class Bad {
    function _add(o) { throw "no adding"; }
}
try {
    var r = Bad() + 1;
    print("added\n");
} catch (e) {
    print(e + "\n");
}

// A for loop's condition reports its own line when it fails on a later pass.
function loop() {
    var n = 0;
    for (var i = 0; i < 3; i = (i == 1 ? {} : i + 1))
        n++;
    return n;
}
seterrorhandler(function(e) {
    var l = 0, s = ::getstackinfos(l);
    while ((s == null || s.func != "loop") && l < 10)
        s = ::getstackinfos(++l);
    ::print(e + " at line " + s.line + "\n");
});
loop();

function outer(a) {
    var l = 0, s = ::getstackinfos(l);
    while ((s == null || s.func != "outer") && l < 10) s = ::getstackinfos(++l);
    return s.func + " " + (typeof s.line) + " " + (typeof s.locals) + " " + (typeof s.src);
}
print(outer(1) + "\n");
print(getstackinfos(100000) + "\n");

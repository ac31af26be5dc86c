function f(a) {
    var b = 2;
    var l = 0, s = ::getstackinfos(l);
    while ((s == null || s.func != "f") && l < 10) s = ::getstackinfos(++l);
    return s.locals.a + s.locals.b;
}
print(f(40) + "\n");

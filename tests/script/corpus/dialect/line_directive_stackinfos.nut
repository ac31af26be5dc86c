function where() { var l = 0, s = ::getstackinfos(l); while ((s == null || s.func != "where") && l < 10) s = ::getstackinfos(++l); s = ::getstackinfos(l + 1); return s.src + ":" + s.line; }
print(where() + "\n");
# 40 "other.nut"
print(where() + "\n");
function inner() { var at = where(); return at; }
print(inner() + "\n");
#line 7 "third.nut" 1 3
function third() {
    var at = where();
    return at;
}
print(third() + "\n");
#l 100 "short.nut"
function fourth() { var at = where(); return at; }
print(fourth() + "\n");

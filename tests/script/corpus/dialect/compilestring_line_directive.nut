var source = "# 20 \"made.nut\"\nfunction made() { var l = 0, s = ::getstackinfos(l); while ((s == null || s.func != \"made\") && l < 10) s = ::getstackinfos(++l); return s.src + \":\" + s.line; }\n";
compilestring(source)();
print(made() + "\n");

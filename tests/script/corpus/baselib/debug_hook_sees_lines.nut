hits := 0;
enabledebuginfo(true);
var f = compilestring("var a = 1;\nvar b = 2;\nreturn a + b;");
setdebughook(function(type, source, line, name) { if (type == 'l') ::hits++; });
var r = f();
setdebughook(null);
print(r + " " + (hits >= 3) + "\n");

function up() {
    var i = 0;
    while (true) yield i++;
}
var a = up(), b = up();
resume a;
resume a;
print((resume a) + " " + (resume b) + "\n");

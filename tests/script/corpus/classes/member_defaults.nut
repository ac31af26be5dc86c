class P {
    x = 1;
    y = "two";
}
var p = P();
print(p.x + " " + p.y + "\n");
p.x = 5;
print(P().x + " " + p.x + "\n");

function makeCycle() {
    var c = {};
    c.c := c;
}
print((typeof collectgarbage()) + "\n");
makeCycle();
print((collectgarbage() >= 1) + "\n");

// a line comment
var a = 1; // trailing comment
/* a block
   comment over two lines */
var b = /* inline */ 2;
print((a + b) + "\n");

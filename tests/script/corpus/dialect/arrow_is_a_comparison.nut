var a = 3;
var r = a<-1;
print(r + "\n");
var t = { b = 0 };
t.b <- 5;
print(t.b + "\n");
print((-2 <- 1) + "\n");
try {
    ::zz <- 1;
    print("compared\n");
} catch (e) {
    print("no slot zz\n");
}
print(("zz" in getroottable()) + "\n");

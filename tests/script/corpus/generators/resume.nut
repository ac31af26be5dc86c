function counter(n) {
    for (var i = 1; i <= n; i++) yield i;
}
var g = counter(3);
print((typeof g) + "\n");
print(g.getstatus() + "\n");
print((resume g) + "\n");
print((resume g) + "\n");
print((resume g) + "\n");
print(g.getstatus() + "\n");
print((resume g) + "\n");
print(g.getstatus() + "\n");
try {
    resume g;
    print("resumed\n");
} catch (e) {
    print("dead generator refused\n");
}

var x = "outer";
{
    var x = "inner";
    print(x + "\n");
}
print(x + "\n");
{
    var only = 1;
}
try {
    print(only + "\n");
} catch (e) {
    print(e + "\n");
}

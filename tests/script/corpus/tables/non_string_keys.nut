var t = {};
t[1] := "int";
t[1.5] := "float";
t[true] := "bool";
var k = [];
t[k] := "array";
print(t[1] + " " + t[1.5] + " " + t[true] + " " + t[k] + "\n");
print(t.len() + "\n");
try {
    t[null] := 1;
    print("null key stored\n");
} catch (e) {
    print("null key refused\n");
}

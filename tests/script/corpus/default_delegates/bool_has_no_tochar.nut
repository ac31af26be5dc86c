print((65).tochar() + (66.0).tochar() + "\n");
try {
    print(true.tochar() + "\n");
} catch (e) {
    print(e + "\n");
}
print(true.tointeger() + " " + false.tofloat() + " " + true.tostring() + "\n");
